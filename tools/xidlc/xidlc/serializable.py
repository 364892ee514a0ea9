"""Serializable classes: objects that write themselves and travel by their 32-bit class id. Their concrete
classes come from the creators registered with Serialization::SerializableFactory; a description only names
the abstract class a field points to.

    // An abstract class of this module: derived from Serialization::Serializable, with
    // Common::DynamicCasterImpl as virtual base. A field of its type is a std::shared_ptr to it, written
    // field > "shared_ptr" > "ClassID" (the class id) and "Object" (what the object writes of itself).
    serializable Script;
    struct Stage write read { Run Script; }

    // One written by hand, named with its namespace, declared in the header given.
    serializable Serialization::Serializable header "enterprise/serialize/serializable.h";
"""
from .model import Module, ModuleDecl

ATTRIBUTES = {"header": "string"}


class Serializable(ModuleDecl):
    def __init__(self, module, name, attrs, where):
        super().__init__(module, name, attrs, where)
        self.extern = "header" in attrs   # declared by hand: the generator declares nothing


def parse(parser):
    where = parser.next().where
    name = parser.name("a class name").text
    attrs = parser.attributes("serializable", stop=(";",))
    parser.expect(";")
    owner_name, _, short = name.rpartition("::")
    if owner_name and "header" not in attrs:
        raise where.error("a serializable class named with its namespace is written by hand: give its header")
    if "header" in attrs and not owner_name:
        raise where.error("a serializable class written by hand is named with its namespace")
    owner = Module(owner_name, {"version": 0, "source": ""}, where) if owner_name else parser.module
    parser.module.decls.append(Serializable(owner, short, attrs, where))


def header_decl(out, decl):
    out.append(f"// Written by its class id; the concrete classes come from the creators the host registers.\n"
               f"class {decl.name} : public ::Serialization::Serializable, public virtual ::Common::DynamicCasterImpl {{\n"
               f" public:\n  ~{decl.name}() override;\n}};\n\n")


def source_decl(out, decl):
    out.append(f"{decl.name}::~{decl.name}() = default;\n\n")


def includes(declared, referenced):
    """The headers a unit needs for the serializable classes it declares or uses."""
    lines = []
    if declared or referenced:
        lines.append('#include "enterprise/serialize/serializable.h"')
    lines += sorted({f'#include "{d.attrs["header"]}"' for d in referenced if d.extern} - set(lines))
    return lines
