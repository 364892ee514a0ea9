"""Parser of the description language. The indented lines of this text, and of the texts of polymorphic.py
and serializable.py, are read and checked as one description each by the generator's tests.

    // One description holds one or more modules; each names its namespace, module version and the source
    // path its error sites name, and may name hand-written C++ beside it (checked to exist).
    module ArchivedFilesDownloadManagement version 3 source "xidl/archived_files_download_common"
        bespoke "xidl/x.cpp" bespoke_header "xidl/x_parts.h";

    // The module's per-field traits, by field name; "()" is an empty list, which differs from none.
    field_traits { ArchivePassword = ("Obscured", "NilValue", ""); SliceUri = (); }
    // One structure's own table, which the module's table does not reach into for the fields it names.
    field_traits for DownloadParameters { ArchivePassword = ("Obscured", "NilValue", ""); }

    // A hand-written type the descriptions may use.
    extern struct Common::Credentials version 1 traits "Common::GetCredentialsTraits"
        writer "Common::WriteCredentials" reader "Common::ReadCredentials" header "enterprise/serialize/credentials.h";
    // A hand-written type whose header gives its element form (Serialization::Form<T>) itself, e.g. an object
    // written as a Por unit: it gets no structure description, and its fields go through that form.
    extern struct Gtob::Dto::Action own_form header "xidl/plan_objects.h";

    // Constants are written by name; errors() gives the lines of the writer's and reader's error sites and,
    // optionally, their line tags (write_tag, read_tag).
    enum Color : u32 errors(write 264, read 294) write read { COLOR_RED = 0; COLOR_BLUE = 1; }

    // Fields in wire order: name, kind, optional default, attributes. "write"/"read" ask for a writer and
    // a reader; "wire" changes the "Is" trait's type name, "version" the module version it writes under,
    // "nofieldtraits" keeps its writer from attaching the module's field traits, "virtual" makes it a class
    // with a virtual destructor (built as that very class wherever a default is made). "layout(A, B, ...)"
    // gives the C++ declaration order where it differs from the wire order: every member the class itself
    // declares, once each (a tag member that the abstract class declares is not one).
    struct ArchivedItem write read layout(Size, Path) { Path string; Size u64 version 2; }
    struct Period write { PeriodType u32; Value u32; }
    // Field attributes: obscured, enclosed (opens the field's element and writes the value inside it under an
    // unnamed descriptor; kinds.OPT_IN_FORMS), version <n>, nowrite, noread, cpp "<type>" (the C++ type of a
    // member neither written nor read, which the kinds need not spell), init "<C++ braced initializer>" (a
    // default no literal spells).
    // Defaults: a literal, a set optional (= 2), some members of a nested value ({Value = 30, ...}, nested
    // as deep as needed) or a GUID drawn on every construction (= fresh). An extern type whose constructor
    // draws such a value says "fresh".
    struct DownloadParameters write {
        SliceUri         string;
        ArchivePassword  string obscured;
        ArchivedItems    list<ArchivedItem>;
        CommonRoot       optional<string>;
        Format           u32 = 2;
        Chunk            u32 = 65536 enclosed;
        Retry            Period = {PeriodType = 1, Value = 30};
        Session          guid = fresh;
        Login            Common::Credentials;
        Tint             Color = COLOR_BLUE;
        Cache            map<string, string> cpp "std::map<std::u16string, std::shared_ptr<void>>" nowrite noread;
    }

    // The unit's load-time initialisers in build order: the shared constant groups of
    // xidl/load_constants.h each builds, then the unit's own work ("types": trait lists and field traits,
    // "registration": component information). Without these lines one initialiser does both, with no constants.
    load_constants (KD, ET);
    load_constants (CA, KD, ET) types;
    load_constants (KD, ET) registration;

    // Slots in virtual-table order: every interface says where its destructor pair ("destructor") sits;
    // methods carry their ordinal and method version; parameters their C++ passing (const T&, T&, T), an
    // element name ("wire") and a ParameterMode ("mode", 0 to 8: kModeByType 0, kModeIn 1, kModeOut 2,
    // kModeInOut 3, plus 4 to obscure a string; 8 is neither written nor read). Only a non-const reference
    // takes the reply's value back, so a const reference or a value never has mode kModeOut or kModeInOut;
    // where an interface does declare a value with kModeInOut, whose reply only the request's own copy
    // takes, the parameter says "reply_unseen". "io" names the C++ class that writes and reads a parameter
    // whose family sends it in a form of its own, not its type's (the request class of the signature stays
    // shared; only this method's parameter takes that form). A "bespoke" interface has its classes written by
    // hand: the generator gives it only the method constants (<Name>_Remote), the component information and
    // its row in the creator table.
    interface ArchivedFilesDownloadManager id 430 version 3 oldest 1 flags 0 reserved 0 methodinfo(0, 2)
              info(line 104, tag 0x93E8A2B99B8A80E0) {
        destructor;
        1 CreateSession since 1 (const DownloadParameters& params, guid& sessionID mode 2);
        2 DownloadNextChunk since 1 (const guid& sessionID, u32 chunkSize, bytes& chunk mode 0 wire "chunk");
        3 Inspect since 2 (shared<DownloadParameters> params mode 3 reply_unseen, string& password mode 4);
    }

    // A shape is declarations written once with parameters; each instance puts them in its place with the
    // parameters replaced by its arguments (one token each, or a braced group of tokens, which may be empty).
    shape Agent(Namespace, Id, Extra) {
        module Namespace version 1 source "xidl/features_agents_common";
        interface Control id Id version 1 { destructor; 1 Ping since 1 (); Extra }
    }
    instance Agent(Features::EsxAgent, 251, {});
    instance Agent(Features::HciAgent, 252, { 2 Stop since 1 (u32 code); });

Attributes follow a declaration's name; which attributes a declaration takes, and the shape of each, is the
table ATTRIBUTES below, so a new attribute is one row there.
"""
from . import polymorphic, serializable
from .diag import Where
from .lexer import tokenize
from .model import (Attributes, Description, Destructor, Enum, Extern, Field, Initialiser, Interface, Literal,
                    Method, Module, Names, Param, Struct, TypeRef)

# Attribute shapes: "flag" (present or not), "int", "string", "name", "pair" (two integers in parentheses),
# "names" (a parenthesised list of names),
# or a tuple of keys for a parenthesised list of "key integer" entries.
ATTRIBUTES = {
    "module": {"version": "int", "source": "string", "bespoke": "string", "bespoke_header": "string"},
    "struct": {"write": "flag", "read": "flag", "wire": "string", "version": "int", "writer": "string",
               "reader": "string", "traits": "string", "cpp": "string", "bespoke": "string", "nofieldtraits": "flag",
               "virtual": "flag", "layout": "names", **polymorphic.STRUCT_ATTRIBUTES},
    "extern": {"version": "int", "traits": "string", "writer": "string", "reader": "string", "cpp": "string",
               "header": "string", "wire": "string", "fresh": "flag", "own_form": "flag"},
    "enum": {"errors": ("write", "read", "write_tag?", "read_tag?"), "write": "flag", "read": "flag", "cpp": "string"},
    "field": {"obscured": "flag", "enclosed": "flag", "version": "int", "nowrite": "flag", "noread": "flag",
              "cpp": "string", "init": "string"},
    "interface": {"id": "int", "version": "int", "oldest": "int", "flags": "int", "reserved": "int",
                  "methodinfo": "pair", "info": ("line", "tag"), "castable": "flag", "name": "string",
                  "bespoke": "flag"},
    "method": {"since": "int"},
    "polymorphic": polymorphic.ATTRIBUTES,
    "serializable": serializable.ATTRIBUTES,
    "param": {"mode": "int", "wire": "string", "io": "string", "reply_unseen": "flag"},
}

REQUIRED = {
    "module": ("version", "source"),
    "interface": ("id", "version"),
    "method": ("since",),
}


class Parser:
    def __init__(self, text, path):
        self.path = path
        self.tokens = tokenize(text, path)
        self.pos = 0
        self.description = Description(path)
        self.module = None
        self.shapes = {}          # name -> (parameters, tokens)

    # -- token helpers
    @property
    def tok(self):
        return self.tokens[self.pos]

    def next(self):
        t = self.tokens[self.pos]
        self.pos += 1
        return t

    def at(self, text):
        return self.tok.kind in ("punct", "name") and self.tok.text == text

    def accept(self, text):
        if self.at(text):
            return self.next()
        return None

    def expect(self, text):
        if not self.at(text):
            raise self.tok.where.error(f"expected {text!r}, found {self.tok.text or 'end of file'!r}")
        return self.next()

    def name(self, what="a name"):
        if self.tok.kind != "name":
            raise self.tok.where.error(f"expected {what}, found {self.tok.text or 'end of file'!r}")
        return self.next()

    def integer(self):
        if self.tok.kind != "number" or not isinstance(self.tok.value, int):
            raise self.tok.where.error(f"expected an integer, found {self.tok.text or 'end of file'!r}")
        return self.next().value

    def string(self):
        if self.tok.kind != "string":
            raise self.tok.where.error(f"expected a string, found {self.tok.text or 'end of file'!r}")
        return self.next().value

    # -- attributes
    def attributes(self, what, stop=("{", ";", "(")):
        schema = ATTRIBUTES[what]
        attrs = Attributes()
        while self.tok.kind == "name" and self.tok.text not in stop:
            key_tok = self.next()
            key = key_tok.text
            if key not in schema:
                raise key_tok.where.error(f"unknown attribute {key!r} of {what}")
            if key in attrs:
                raise key_tok.where.error(f"attribute {key!r} given twice")
            attrs.where[key] = key_tok.where
            shape = schema[key]
            if shape == "flag":
                attrs[key] = True
            elif shape == "int":
                attrs[key] = self.integer()
            elif shape == "string":
                attrs[key] = self.string()
            elif shape == "name":
                attrs[key] = self.name().text
            elif shape == "names":
                self.expect("(")
                names = [self.name()]
                while self.accept(","):
                    names.append(self.name())
                self.expect(")")
                attrs[key] = Names([t.text for t in names], [t.where for t in names])
            elif shape == "pair":
                self.expect("(")
                first = self.integer()
                self.expect(",")
                second = self.integer()
                self.expect(")")
                attrs[key] = (first, second)
            else:
                self.expect("(")
                entries = {}
                known = [k.rstrip("?") for k in shape]
                while True:
                    sub = self.name()
                    if sub.text not in known:
                        raise sub.where.error(f"{key}() takes {', '.join(known)}, not {sub.text!r}")
                    entries[sub.text] = self.integer()
                    if not self.accept(","):
                        break
                self.expect(")")
                # Keys written with a trailing "?" may be left out.
                missing = [k for k in shape if not k.endswith("?") and k not in entries]
                if missing:
                    raise key_tok.where.error(f"{key}() lacks {', '.join(missing)}")
                attrs[key] = entries
        return attrs

    def required(self, what, attrs, where):
        for key in REQUIRED.get(what, ()):
            if key not in attrs:
                raise where.error(f"{what} needs the attribute {key!r}")

    # -- types and literals
    def type_ref(self):
        t = self.name("a type")
        args = []
        if self.accept("<"):
            args.append(self.type_ref())
            while self.accept(","):
                args.append(self.type_ref())
            self.expect(">")
        return TypeRef(t.text, args, t.where)

    def literal(self):
        t = self.tok
        if self.accept("{"):  # some members of a nested value: {Name = value, ...}
            members = []
            while not self.accept("}"):
                name = self.name("a member name")
                self.expect("=")
                members.append((name.text, self.literal(), name.where))
                if not self.accept(","):
                    self.expect("}")
                    break
            return Literal("fields", members, t.where)
        if t.kind == "number":
            self.next()
            return Literal("number", t.value, t.where)
        if t.kind == "string":
            self.next()
            return Literal("string", t.value, t.where)
        if t.kind == "name":
            self.next()
            if t.text in ("true", "false"):
                return Literal("bool", t.text == "true", t.where)
            return Literal("name", t.text, t.where)
        raise t.where.error(f"expected a value, found {t.text or 'end of file'!r}")

    # -- declarations
    def parse(self):
        while self.tok.kind != "end":
            t = self.tok
            if self.at("shape"):
                self.shape_decl()
            elif self.at("instance"):
                self.instance_decl()
            elif self.at("module"):
                self.module_decl()
            elif self.module is None:
                raise t.where.error("a description starts with a module declaration")
            elif self.at("field_traits"):
                self.field_traits()
            elif self.at("load_constants"):
                self.load_constants()
            elif self.at("extern"):
                self.extern_decl()
            elif self.at("struct"):
                self.struct_decl()
            elif self.at("enum"):
                self.enum_decl()
            elif self.at("interface"):
                self.interface_decl()
            elif self.at("polymorphic"):
                polymorphic.parse(self)
            elif self.at("serializable"):
                serializable.parse(self)
            else:
                raise t.where.error(f"expected a declaration, found {t.text!r}")
        return self.description

    def shape_decl(self):
        """shape Name(Param, ...) { declarations }: kept as tokens until an instance names it."""
        where = self.next().where
        name = self.name("a shape name").text
        if name in self.shapes:
            raise where.error(f"shape {name} is declared twice")
        self.expect("(")
        params = []
        while not self.accept(")"):
            params.append(self.name("a shape parameter").text)
            if not self.accept(","):
                self.expect(")")
                break
        if len(set(params)) != len(params):
            raise where.error(f"a parameter of shape {name} repeats")
        self.shapes[name] = (params, self.braced())

    def braced(self):
        """The tokens between a "{" and its matching "}"."""
        open_tok = self.expect("{")
        depth, body = 1, []
        while True:
            t = self.next()
            if t.kind == "end":
                raise open_tok.where.error("this '{' is not closed")
            if t.kind == "punct" and t.text in "{}":
                depth += 1 if t.text == "{" else -1
                if depth == 0:
                    return body
            body.append(t)

    def instance_decl(self):
        """instance Name(arg, ...); an argument is one token or a braced group, which may be empty. The
        shape's declarations follow in its place, each parameter replaced by its argument."""
        where = self.next().where
        name = self.name("a shape name")
        if name.text not in self.shapes:
            raise name.where.error(f"unknown shape {name.text!r}")
        params, body = self.shapes[name.text]
        self.expect("(")
        args = []
        while not self.accept(")"):
            args.append(self.braced() if self.at("{") else [self.next()])
            if not self.accept(","):
                self.expect(")")
                break
        self.expect(";")
        if len(args) != len(params):
            raise where.error(f"shape {name.text} takes {len(params)} arguments, not {len(args)}")
        bound = dict(zip(params, args))
        expanded = []
        for t in body:
            expanded += bound[t.text] if t.kind == "name" and t.text in bound else [t]
        self.tokens[self.pos:self.pos] = expanded

    def module_decl(self):
        where = self.next().where
        name = self.name("a module name").text
        attrs = self.attributes("module")
        self.required("module", attrs, where)
        self.expect(";")
        self.module = Module(name, attrs, where)
        self.description.modules.append(self.module)

    def field_traits(self):
        """field_traits { Name = ("Obscured", "NilValue", ""); Other = (("a", "b", ""), ("c", "d", "")); None = (); }
        field_traits for Struct { Name = ...; }"""
        self.next()
        table = self.module.field_traits
        if self.accept("for"):
            owner = self.name("a structure name")
            if owner.text in self.module.struct_field_traits:
                raise owner.where.error(f"field traits of {owner.text} given twice")
            table = self.module.struct_field_traits[owner.text] = {}
            self.module.struct_field_traits_where[owner.text] = owner.where
        self.expect("{")
        while not self.accept("}"):
            key = self.name("a field name")
            if key.text in table:
                raise key.where.error(f"field traits of {key.text!r} given twice")
            self.expect("=")
            self.expect("(")
            traits = []
            if self.tok.kind == "string":
                traits.append(self.trait_body())
            elif not self.accept(")"):
                while True:
                    self.expect("(")
                    traits.append(self.trait_body())
                    if self.accept(")"):
                        break
                    self.expect(",")
            self.expect(";")
            table[key.text] = traits
            if table is self.module.field_traits:
                self.module.field_traits_where[key.text] = key.where

    def load_constants(self):
        """load_constants (CA, KD, ET) types;"""
        where = self.next().where
        self.expect("(")
        groups = []
        if not self.accept(")"):
            while True:
                t = self.name("a constant group")
                groups.append((t.text, t.where))
                if self.accept(")"):
                    break
                self.expect(",")
        work = None
        if self.tok.kind == "name":
            work = self.next().text
        self.expect(";")
        self.description.initialisers.append(Initialiser(groups, work, where))

    def trait_body(self):
        """The rest of one trait after its "(": name, value kind, value, ")"."""
        name = self.string()
        self.expect(",")
        kind = self.string()
        self.expect(",")
        value = self.string()
        self.expect(")")
        return (name, kind, value)

    def extern_decl(self):
        where = self.next().where
        self.expect("struct")
        name = self.name("a type name").text
        attrs = self.attributes("extern", stop=(";",))
        self.expect(";")
        module_name, _, short = name.rpartition("::")
        if not module_name:
            raise where.error("an extern type is named with its namespace")
        owner = Module(module_name, {"version": attrs.get("version", 0), "source": ""}, where)
        decl = Extern(owner, short, attrs, where)
        self.module.decls.append(decl)

    def struct_decl(self):
        where = self.next().where
        name = self.name("a structure name").text
        attrs = self.attributes("struct", stop=("{",))
        decl = Struct(self.module, name, attrs, where)
        self.expect("{")
        while not self.accept("}"):
            fname = self.name("a field name")
            ftype = self.type_ref()
            default = None
            if self.accept("="):
                default = self.literal()
            fattrs = self.attributes("field", stop=(";",))
            self.expect(";")
            decl.fields.append(Field(fname.text, ftype, default, fattrs, fname.where))
        self.module.decls.append(decl)

    def enum_decl(self):
        where = self.next().where
        name = self.name("an enumeration name").text
        self.expect(":")
        base = self.type_ref()
        attrs = self.attributes("enum", stop=("{",))
        decl = Enum(self.module, name, base, attrs, where)
        self.expect("{")
        while not self.accept("}"):
            cname = self.name("a constant name")
            self.expect("=")
            value = self.integer()
            self.expect(";")
            decl.constants.append((cname.text, value, cname.where))
        self.module.decls.append(decl)

    def interface_decl(self):
        where = self.next().where
        name = self.name("an interface name").text
        bases = []
        if self.accept(":"):
            bases.append(self.name("a base interface").text)
            while self.accept(","):
                bases.append(self.name("a base interface").text)
        attrs = self.attributes("interface", stop=("{",))
        self.required("interface", attrs, where)
        decl = Interface(self.module, name, bases, attrs, where)
        self.expect("{")
        while not self.accept("}"):
            if self.at("destructor"):
                decl.slots.append(Destructor(self.next().where))
                self.expect(";")
                continue
            ordinal_tok = self.tok
            ordinal = self.integer()
            mname = self.name("a method name")
            mattrs = self.attributes("method", stop=("(",))
            self.required("method", mattrs, ordinal_tok.where)
            self.expect("(")
            params = []
            while not self.accept(")"):
                params.append(self.param())
                if not self.accept(","):
                    self.expect(")")
                    break
            self.expect(";")
            decl.slots.append(Method(ordinal, mname.text, mattrs, params, ordinal_tok.where))
        self.module.decls.append(decl)

    def param(self):
        const = self.accept("const") is not None
        ptype = self.type_ref()
        ref = self.accept("&") is not None
        pname = self.name("a parameter name")
        if const and not ref:
            raise pname.where.error("a const parameter is passed by reference: write 'const T& name'")
        passing = "const&" if const else ("&" if ref else "value")
        attrs = self.attributes("param", stop=(",", ")"))
        return Param(pname.text, ptype, passing, attrs, pname.where)


def parse_text(text, path):
    return Parser(text, path).parse()


def parse_file(path):
    with open(path, encoding="utf-8") as f:
        return parse_text(f.read(), path)
