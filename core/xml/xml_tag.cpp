#include "core/xml/xml_tag.h"

xml_tag::xml_tag(std::string name) : Name(std::move(name)), Text(1) {}

xml_tag::~xml_tag()
{
    for (xml_tag* child : Children)
        delete child;
}

void xml_tag::AppendChild(xml_tag* child)
{
    try {
        Children.push_back(child);
    } catch (...) {
        delete child;
        throw;
    }
    child->Parent = this;
    try {
        Text.emplace_back();
    } catch (...) {
        // Keep the invariant: the child goes again rather than leaving Text one entry short.
        Children.pop_back();
        delete child;
        throw;
    }
}
