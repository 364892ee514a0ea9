#pragma once

#include <map>
#include <string>
#include <vector>

// One element of a parsed XML document, as filled by read_xml_document from text or binary XML.
//
// Invariant: Text has exactly one entry more than Children. Text[i] (i < Children.size()) is the content
// before Children[i]; the last entry is the content after the last child. An element without content has
// one empty entry.
struct xml_tag {
    std::string Name;
    std::map<std::string, std::u16string> Attributes;
    std::vector<xml_tag*> Children;  // owned
    std::vector<std::u16string> Text;
    xml_tag* Parent = nullptr;       // not owned; null for the root

    explicit xml_tag(std::string name);
    ~xml_tag();

    xml_tag(const xml_tag&) = delete;
    xml_tag& operator=(const xml_tag&) = delete;

    // Takes ownership of child (also when it throws), sets its Parent and opens a new empty Text segment.
    void AppendChild(xml_tag* child);
};
