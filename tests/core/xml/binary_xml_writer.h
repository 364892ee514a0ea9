/*
 * Turns a Node tree into bytes by one recursive walk. Write picks the walker by format, and both
 * walkers go through PutName, TextAt and PutVarint, emitting each text segment before the child
 * that follows it. The old layout announces its counts up front, while the new one closes its
 * lists with a 0 byte. A name is spelled out only at its first use, so the bytes depend on the
 * order of the walk.
 */
#pragma once

// A writer of both binary XML formats, for feeding the readers in tests: "BXML", the format byte, a
// reserved byte, then the root element in the format's encoding, names through one shared dictionary.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xmltest {

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes = {};  // UTF-8 values
    std::vector<Node> children = {};
    std::vector<std::string> texts = {};  // children.size() + 1 UTF-8 segments; missing ones are empty
};

inline void PutVarint(std::string& out, std::uint32_t value)
{
    // Low seven bits go first, with the high bit meaning more follow: 300 becomes AC 02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

class BinaryXmlWriter {
public:
    explicit BinaryXmlWriter(int format, unsigned char reserved = 0) : format_(format), reserved_(reserved) {}

    std::string Write(const Node& root)
    {
        // Ids hold for one document only, so a reused writer must spell out every name again.
        names_.clear();
        std::string out = "BXML";
        out.push_back(static_cast<char>(format_));
        out.push_back(static_cast<char>(reserved_));
        if (format_ == 1)
            WriteOld(out, root);
        else
            WriteNew(out, root);
        return out;
    }

private:
    void PutName(std::string& out, const std::string& name)
    {
        // The id comes from the map's size before the insert, giving 0, 3, 6 in format 1 and 1, 4,
        // 7 otherwise, where a 0 in a name's place ends a list.
        auto found = names_.find(name);
        if (found != names_.end()) {
            PutVarint(out, found->second);
            return;
        }
        // Ids need not be consecutive: leave gaps, and start at 0 where 0 is an ordinary id.
        std::uint32_t id = format_ == 1 ? 3 * static_cast<std::uint32_t>(names_.size())
                                        : 3 * static_cast<std::uint32_t>(names_.size()) + 1;
        names_.emplace(name, id);
        PutVarint(out, id);
        PutVarint(out, static_cast<std::uint32_t>(name.size()));
        out += name;
    }

    static const std::string& TextAt(const Node& node, std::size_t i)
    {
        static const std::string empty;
        return i < node.texts.size() ? node.texts[i] : empty;
    }

    void WriteOld(std::string& out, const Node& node)
    {
        PutName(out, node.name);
        // The count is a single byte, so a node can have at most 255 attributes here.
        out.push_back(static_cast<char>(node.attributes.size()));
        for (const auto& [name, value] : node.attributes) {
            PutName(out, name);
            PutVarint(out, static_cast<std::uint32_t>(value.size()));
            out += value;
        }
        PutVarint(out, static_cast<std::uint32_t>(node.children.size() + 1));
        for (std::size_t i = 0; i <= node.children.size(); ++i) {
            if (i)
                WriteOld(out, node.children[i - 1]);
            const std::string& text = TextAt(node, i);
            PutVarint(out, static_cast<std::uint32_t>(text.size()));
            out += text;
        }
    }

    void WriteNew(std::string& out, const Node& node)
    {
        PutName(out, node.name);
        for (const auto& [name, value] : node.attributes) {
            PutName(out, name);
            // The length sits above a tag bit left at 0, so two bytes are written as 4.
            PutVarint(out, static_cast<std::uint32_t>(value.size()) << 1);
            out += value;
        }
        out.push_back(0);
        for (std::size_t i = 0; i <= node.children.size(); ++i) {
            if (i)
                WriteNew(out, node.children[i - 1]);
            const std::string& text = TextAt(node, i);
            PutVarint(out, static_cast<std::uint32_t>(text.size()) << 1);
            out += text;
        }
        // After a text segment comes either a child's nonzero name id or this 0, which closes the
        // element.
        out.push_back(0);
    }

    int format_;
    unsigned char reserved_;
    std::map<std::string, std::uint32_t> names_;
};

}  // namespace xmltest
