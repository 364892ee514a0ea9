"""The layering check: which includes it lets through and which it reports, with the file and line."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import check_layers  # noqa: E402


class Fault(unittest.TestCase):
    def test_allowed_and_refused_includes(self):
        cases = [
            # (including file, included path, refused)
            ("core/file/zipfile.cpp", "core/common/error.h", False),
            ("core/file/zipfile.cpp", "core/include/file/dir.h", False),
            ("core/common/progress.h", "enterprise/serialize/serializer.h", True),
            ("core/common/language.h", "core/include/file/dir.h", True),
            ("core/xml/xml.cpp", "core/file/zipfile.h", False),
            ("core/xml/xml.cpp", "enterprise/serialize/base64.h", True),
            ("enterprise/serialize/forms.h", "enterprise/common/por/unit.h", True),
            ("enterprise/common/por/unit.h", "enterprise/common/ipc/request.h", True),
            ("enterprise/common/ipc/request.h", "enterprise/common/por/unit.h", True),
            ("enterprise/common/ipc/request.h", "platform/host/channel.h", False),
            ("enterprise/common/ipc/utils.cpp", "platform/stubs/ipcclient/ipc_client.h", False),
            ("xidl/test_common.cpp", "enterprise/common/ipc/request_impl.h", False),
            ("xidl/test_common.cpp", "xidl/extern_types.h", False),
            ("core/common/log.cpp", "core/common/messages.h", False),
            ("vantrel/module.cpp", "xidl/type_checkin.h", False),
            ("xidl/type_checkin.cpp", "vantrel/module.h", True),
            ("platform/host/backup.h", "core/common/error.h", False),
            ("platform/host/backup.h", "platform/host/file.h", False),
            ("platform/host/backup.h", "core/include/file/file.h", True),
            ("platform/host/channel.h", "core/common/text.h", True),
            ("platform/stubs/ipcclient/ipc_client_stub.cpp", "platform/stubs/ipcclient/ipc_client.h", False),
            ("platform/stubs/ipcclient/ipc_client_stub.cpp", "platform/host/channel.h", False),
            ("platform/stubs/ipcclient/ipc_client_stub.cpp", "platform/stubs/linuxex/linuxex.h", True),
            ("platform/stubs/errorclass/error_class.cpp", "core/common/error.h", False),
            ("platform/stubs/errorclass/error_class.cpp", "core/common/log.h", True),
            ("core/file/backup.cpp", "tests/host/backup_host.h", True),
            ("enterprise/serialize/forms.h", "enterprise/common/optional.h", True),  # a directory of no layer
            ("core/common/text.cpp", "unicode/ustring.h", False),  # a dependency's header
        ]
        for path, target, refused in cases:
            with self.subTest(path=path, target=target):
                self.assertEqual(check_layers.fault(path, target) is not None, refused)


class Check(unittest.TestCase):
    def write(self, root, path, text):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def test_reports_file_and_line_and_resolves_includes_beside_the_file(self):
        with tempfile.TemporaryDirectory() as root:
            self.write(root, "core/common/a.h", '#pragma once\n#include <vector>\n#include "b.h"\n')
            self.write(root, "core/common/b.h", '#pragma once\n// #include "core/xml/xml.h" in a comment\n'
                                                '  #  include "core/xml/xml.h"\n')
            self.write(root, "core/odd/c.h", "#pragma once\n")
            faults = check_layers.check(root, list(check_layers.library_files(root)))
            self.assertEqual(len(faults), 2, faults)
            self.assertTrue(faults[0].startswith("core/common/b.h:3: "), faults)
            self.assertIn("core/common includes core/xml", faults[0])
            self.assertTrue(faults[1].startswith("core/odd/c.h:1: belongs to no layer"), faults)
            self.assertEqual(check_layers.main(["--root", root, os.path.join(root, "core/common/a.h")]), 0)


if __name__ == "__main__":
    unittest.main()
