"""Writes the sample calls: for every method of every described interface one call with a value that is not
the default in every argument (filled by the templates of xidl/sample_values.h), and the valid reply to it,
in one table that the example host, the secrets test and the reply fuzz target walk. New interfaces join the
table by being described.

Per description samples/<stem>.h (the fillers of the structures and polymorphic families that some argument
reaches, declared) and samples/<stem>.cpp (their definitions, and the calls and replies of the description's
methods); samples/table.cpp holds the table, in the order of component ids and ordinals. Built into a
library of their own, never into libvantrel.so."""
import os

from . import emit_readback
from .emit import HEADER, cpp_type, ident, stem, write_if_changed
from .model import Interface, Struct
from .polymorphic import Polymorphic


def sample_names(descriptions):
    """The files written for these descriptions; they follow from the file names alone."""
    return ["samples/table.cpp", emit_readback.TABLE] + [f"samples/{stem(d)}{ext}" for d in descriptions for ext in (".h", ".cpp")]


def cpp_name(decl):
    return decl.attr("cpp") or "::" + decl.qualified


def first_class(family):
    """The concrete class a sample of a polymorphic family is made of."""
    return family.classes[0][0] if family.classes else None


def interfaces_of(description):
    return [decl for m in description.modules for decl in m.decls if isinstance(decl, Interface)]


class Reach:
    """The structures and polymorphic families some argument of some method reaches, through fields,
    containers and the sampled class of each family."""

    def __init__(self, descriptions):
        self.decls = set()
        for d in descriptions:
            for i in interfaces_of(d):
                for m in i.methods:
                    for p in m.params:
                        self.walk(p.type)

    def walk(self, ref):
        for a in ref.args:
            self.walk(a)
        decl = ref.decl
        if decl is None or decl in self.decls:
            return
        if isinstance(decl, Polymorphic):
            self.decls.add(decl)
            cls = first_class(decl)
            if cls is not None:
                self.walk_struct(cls)
        elif isinstance(decl, Struct) and not decl.extern:
            self.walk_struct(decl)

    def walk_struct(self, struct):
        if struct in self.decls:
            return
        self.decls.add(struct)
        for f in struct.fields:
            self.walk(f.type)


def named_decls(refs):
    """The described (not extern) declarations these types name, containers looked into."""
    found = []

    def walk(ref):
        for a in ref.args:
            walk(a)
        if ref.decl is not None and not getattr(ref.decl, "extern", False):
            found.append(ref.decl)

    for ref in refs:
        walk(ref)
    return found


def used_decls(decl):
    """The declarations a filler of decl names: its fields' types, or the family's sampled class."""
    if isinstance(decl, Polymorphic):
        cls = first_class(decl)
        return [cls] if cls is not None else []
    return named_decls(f.type for f in decl.fields)


def skipped(struct, field):
    """Fields a sample leaves at their default: the tag of a class that holds it in a member must stay one of
    the tags its family knows, and a member held as a C++ type of its own has no sample value."""
    return struct.attr("tag_member") == field.name or field.attr("cpp") is not None


def filler_type(decl):
    if isinstance(decl, Polymorphic):
        return f"std::shared_ptr<::{decl.qualified}>"
    return cpp_name(decl)


class SampleUnit:
    def __init__(self, description, catalogue, reach):
        self.d = description
        self.catalogue = catalogue
        self.stem = stem(description)
        self.own = [decl for m in description.modules for decl in m.decls if decl in reach.decls]
        self.interfaces = interfaces_of(description)

    def other_units(self, decls):
        units = set()
        for decl in decls:
            unit = self.catalogue.unit_of.get(decl)
            if unit is not None and unit != self.stem:
                units.add(unit)
        return sorted(units)

    def header(self):
        out = [HEADER, "#pragma once\n\n#include \"xidl/sample_values.h\"\n"]
        if self.own or self.interfaces:
            out.append(f'#include "xidl/{self.stem}.h"\n')
        # Fields only: a family's sampled class is needed where its filler is defined.
        fields = [u for decl in self.own if not isinstance(decl, Polymorphic) for u in used_decls(decl)]
        out += [f'#include "xidl/samples/{u}.h"\n' for u in self.other_units(fields)]
        if self.own:
            out.append("\nnamespace Xidl::Sample {\n\n")
            for decl in self.own:
                t = filler_type(decl)
                out.append(f"template <>\nstruct Filler<{t}> {{\n  static void Fill({t}& value, int depth);\n}};\n")
            out.append("\n}  // namespace Xidl::Sample\n")
        return "".join(out)

    def source(self):
        out = [HEADER, f'#include "xidl/samples/{self.stem}.h"\n']
        sampled = [first_class(decl) for decl in self.own if isinstance(decl, Polymorphic) and first_class(decl)]
        out += [f'#include "xidl/samples/{u}.h"\n' for u in self.other_units(sampled + self.argument_decls())]
        if self.own:
            out.append("\nnamespace Xidl::Sample {\n\n")
            for decl in self.own:
                out.append(self.filler(decl))
            out.append("}  // namespace Xidl::Sample\n")
        if self.interfaces:
            out.append("\nnamespace Xidl::Samples {\n\n")
            for i in self.interfaces:
                for m in i.methods:
                    out.append(self.call(i, m))
                    out.append(self.reply(i, m))
                    out.append(emit_readback.read_back_function(self, i, m))
            out.append("}  // namespace Xidl::Samples\n")
        return "".join(out)

    def argument_decls(self):
        return named_decls(p.type for i in self.interfaces for m in i.methods for p in m.params)

    @staticmethod
    def filler(decl):
        t = filler_type(decl)
        if isinstance(decl, Polymorphic):
            cls = first_class(decl)
            if cls is None:
                return f"void Filler<{t}>::Fill({t}&, int) {{}}\n\n"
            return (f"void Filler<{t}>::Fill({t}& value, int depth) {{\n"
                    f"  auto object = std::make_shared<{cpp_name(cls)}>();\n"
                    f"  ::Xidl::Sample::Fill(*object, depth);\n  value = object;\n}}\n\n")
        lines = []
        for f in decl.fields:
            if skipped(decl, f):
                continue
            if f.attr("obscured"):
                lines.append(f"  ::Xidl::Sample::FillSecret(value.{f.name});\n")
            else:
                lines.append(f"  ::Xidl::Sample::Fill(value.{f.name}, depth);\n")
        name = "value" if lines else ""
        depth = "depth" if lines else ""
        return f"void Filler<{t}>::Fill({t}& {name}, int {depth}) {{\n" + "".join(lines) + "}\n\n"

    @staticmethod
    def secret(p):
        """Arguments a request obscures hold the secret, as obscured fields do."""
        return p.obscured

    def fills(self, m, only_out=False):
        """Whether some argument is filled to a depth (secrets are not)."""
        return any(not self.secret(p) for p in m.params if not only_out or p.passing == "&")

    def arguments(self, m, only_out=False):
        lines = []
        for n, p in enumerate(m.params):
            if only_out and p.passing != "&":
                continue
            fill = "FillSecret(" if self.secret(p) else "Fill("
            args = f"a{n})" if self.secret(p) else f"a{n}, depth)"
            lines.append(f"  {cpp_type(p.type)} a{n}{{}};\n  ::Xidl::Sample::{fill}{args};\n")
        return lines

    def call(self, i, m):
        args = ", ".join(f"a{n}" for n in range(len(m.params)))
        return (f"Common::Error {function_name(self.stem, i, m, 'Call')}(ComponentManagement::Component& component, "
                f"int{' depth' if self.fills(m) else ''}) {{\n"
                f"  auto* api = ::Xidl::Sample::Reach<::{i.qualified}>(component);\n"
                f"  if (!api) return ::Xidl::Sample::NotReached();\n"
                + "".join(self.arguments(m)) +
                f"  return api->{m.name}({args});\n}}\n\n")

    def reply(self, i, m):
        wire = i.attr("name", i.name)
        lines = [f"void {function_name(self.stem, i, m, 'Reply')}(Serialization::Serializer& serializer, "
                 f"int{' depth' if self.fills(m, only_out=True) else ''}) {{\n",
                 f'  ::Xidl::Sample::ReplyScope reply(serializer, "reply_{wire}_{m.name}");\n']
        lines += self.arguments(m, only_out=True)
        for n, p in enumerate(m.params):
            if p.passing == "&":
                lines.append(f'  ::Xidl::Sample::WriteOut(serializer, "{p.wire}", {p.mode}u, a{n});\n')
        lines.append("  reply.Close();\n}\n\n")
        return "".join(lines)


def function_name(unit_stem, i, m, what):
    return f"{what}_{unit_stem}_{ident(i.qualified)}_{m.name}"


def emit_table(descriptions):
    rows = []
    for d in descriptions:
        for i in interfaces_of(d):
            for m in i.methods:
                rows.append((i.attrs["id"], m.ordinal, stem(d), i, m))
    rows.sort(key=lambda r: (r[0], r[1]))
    out = [HEADER, '#include "xidl/sample_values.h"\n\nnamespace Xidl::Samples {\n\n']
    for _, _, s, i, m in rows:
        out.append(f"Common::Error {function_name(s, i, m, 'Call')}(ComponentManagement::Component&, int);\n"
                   f"void {function_name(s, i, m, 'Reply')}(Serialization::Serializer&, int);\n")
    out.append("\n}  // namespace Xidl::Samples\n\nnamespace Xidl::Sample {\n\nnamespace {\n\n"
               "const SampleCall kCalls[] = {\n")
    for iid, ordinal, s, i, m in rows:
        out.append(f'    {{{iid}, {ordinal}, "{i.attr("name", i.name)}", "{m.name}", '
                   f"&Samples::{function_name(s, i, m, 'Call')}, &Samples::{function_name(s, i, m, 'Reply')}}},\n")
    if not rows:
        out.append("    {0, 0, nullptr, nullptr, nullptr, nullptr},  // no interface is described yet\n")
    out.append(f"}};\n\n}}  // namespace\n\n"
               f"std::span<const SampleCall> SampleCalls() {{ return std::span<const SampleCall>(kCalls, {len(rows)}); }}\n\n"
               "}  // namespace Xidl::Sample\n")
    return "".join(out)


def sample_outputs(descriptions, catalogue):
    reach = Reach(descriptions)
    files = {"samples/table.cpp": emit_table(descriptions), emit_readback.TABLE: emit_readback.emit_table(descriptions)}
    for d in descriptions:
        unit = SampleUnit(d, catalogue, reach)
        files[f"samples/{unit.stem}.h"] = unit.header()
        files[f"samples/{unit.stem}.cpp"] = unit.source()
    return files


def emit_samples(descriptions, catalogue, out):
    files = sample_outputs(descriptions, catalogue)
    assert sorted(files) == sorted(sample_names(descriptions)), "sample files differ from the listed ones"
    for name, text in files.items():
        write_if_changed(os.path.join(out, name), text)
