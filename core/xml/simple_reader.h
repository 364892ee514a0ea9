#pragma once

// Events of a binary XML reader, and the receiver that builds an xml_tag tree from them.

#include <string>
#include <vector>

#include "core/xml/xml_tag.h"

class xml_reader_interface {
public:
    virtual ~xml_reader_interface();
    virtual void begin_document() {}
    virtual void end_document() {}
    virtual void begin_element(const std::string& name) {}
    virtual void end_element() {}
    virtual void attribute(const std::string& name, const std::u16string& value) {}
    virtual void text(const std::u16string& value) {}
    virtual void text8(const std::string& value) {}
};

// Builds the tree into the caller's root pointer. 8-bit content items leave nothing in the tree.
class binary_reader : public xml_reader_interface {
public:
    explicit binary_reader(xml_tag*& root) : root(root) {}
    ~binary_reader() override;

    void begin_document() override;
    void end_document() override;
    void begin_element(const std::string& name) override;
    void end_element() override;
    void attribute(const std::string& name, const std::u16string& value) override;
    void text(const std::u16string& value) override;

private:
    xml_tag*& root;
    std::vector<xml_tag*> tagStack;  // begun and not yet ended, innermost last; not owned
};
