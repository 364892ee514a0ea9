// Por blobs read from a peer: the reader must survive any bytes, and a unit it reads must write back to a
// blob that reads back to an equal unit, whose blob is the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_print.h"
#include "fuzz/support/default_flags.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // A blob reaches most of the unit code, and the entropic schedule's bookkeeping of its many rare
  // features took more time than the runs (a quarter more runs without it, at more coverage).
  fuzzsupport::DefaultFlags(argc, argv, {"-entropic=0"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  Por::Construction::UnitFactory& factory = *Por::Construction::InMemoryUnitFactory::GetInstance();
  const std::vector<unsigned char> blob(data, data + size);
  Por::Construction::UnitPtr unit;
  try {
    Por::Util::ReadBlob(unit, blob, factory);
  } catch (const Common::Error&) {
    return 0;
  }
  if (!unit) {
    if (size != 0) std::abort();
    return 0;
  }
  // The trees that come in are handed to the recursive algorithms; none may run out of stack.
  std::ostringstream text;
  Por::Util::PrintUnit(*unit, "", text, true);
  const Por::Construction::UnitPtr copy = Por::Util::CopyUnit(*unit, factory);
  (void)Por::Util::Compare(*unit, *copy);

  std::vector<unsigned char> first;
  Por::Util::WriteBlob(*unit, first);
  Por::Construction::UnitPtr again;
  Por::Util::ReadBlob(again, first, factory);
  if (!again || !Por::Util::IsEqual(*unit, *again)) {
    // Doubles that are NaN equal nothing, themselves included; the bytes must still agree.
    std::vector<unsigned char> check;
    if (again) Por::Util::WriteBlob(*again, check);
    if (check != first) std::abort();
    return 0;
  }
  std::vector<unsigned char> second;
  Por::Util::WriteBlob(*again, second);
  if (first != second) std::abort();
  return 0;
}
