/*
 * Parse wraps the text in a reader that holds a reference to it and one read position, m_pos.
 * Value reads one value by recursive descent: it looks at the next non-blank character, hands
 * strings to String, and calls itself for each member and item one level deeper. Take and Space
 * skip blanks between tokens; Word matches literals exactly where it stands. Every step only moves
 * m_pos forward, and a false return at any depth unwinds to Parse, which gives up the whole text.
 */
#pragma once

// A strict reader of one JSON text, for tests that check what the programs write: objects,
// arrays, strings (with every escape, \u as UTF-8), numbers, true, false and null. Anything
// else, or anything after the value, makes Parse fail, so a test learns that a line is not JSON.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One parsed value: kind says which one field holds the data; the other fields keep their
// defaults.
struct JsonValue {
    enum class EKind { kNull, kBool, kNumber, kString, kArray, kObject } kind = EKind::kNull;
    bool b = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // Has and operator[] look only at members, so on an array or a scalar Has is false. operator[]
    // throws std::out_of_range for an absent name.
    bool Has(const std::string& name) const { return members.count(name) != 0; }
    const JsonValue& operator[](const std::string& name) const { return members.at(name); }
    bool IsNull() const { return kind == EKind::kNull; }
};

class CJsonReader {
public:
    // Blanks may come before and after the value. A second value, or any other text after the
    // first, makes m_pos stop short of the end, and Parse returns nullopt.
    static std::optional<JsonValue> Parse(const std::string& text)
    {
        CJsonReader reader(text);
        JsonValue value;
        if (!reader.Value(value, 0))
            return std::nullopt;
        reader.Space();
        if (reader.m_pos != text.size())
            return std::nullopt;
        return value;
    }

private:
    // Only Parse builds a reader, and its text argument outlives the reader, so the reference in
    // m_text stays valid.
    explicit CJsonReader(const std::string& text) : m_text(text) {}

    void Space()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    // Blanks before c are skipped even when c is not there, so a failed Take still moves m_pos
    // past them.
    bool Take(char c)
    {
        Space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // No blanks are skipped here: Value has already called Space, so the literal must start at
    // m_pos.
    bool Word(const char* psz)
    {
        const std::string word(psz);
        if (m_text.compare(m_pos, word.size(), word) != 0)
            return false;
        m_pos += word.size();
        return true;
    }

    // Appends the decoded characters to out and leaves m_pos just past the closing quote. A text
    // that ends before the closing quote returns false.
    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (m_pos < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"')
                return true;
            // Raw control characters, such as a newline, must be written as escapes inside a
            // string.
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return false;
                char* pEnd = nullptr;
                const std::string hex = m_text.substr(m_pos, 4);
                const unsigned long u = std::strtoul(hex.c_str(), &pEnd, 16);
                if (pEnd != hex.c_str() + 4)
                    return false;
                m_pos += 4;
                if (u < 0x80) {
                    out += static_cast<char>(u);
                } else if (u < 0x800) {
                    out += static_cast<char>(0xC0 | (u >> 6));
                    out += static_cast<char>(0x80 | (u & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (u >> 12));
                    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (u & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // nDepth counts enclosing arrays and objects. The limit keeps deeply nested input from using
    // up the stack. value arrives default-made, so its kind stays kNull until a branch sets it.
    bool Value(JsonValue& value, int nDepth)
    {
        if (nDepth > 64)
            return false;
        Space();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '{') {
            ++m_pos;
            value.kind = JsonValue::EKind::kObject;
            if (Take('}'))
                return true;
            do {
                std::string name;
                JsonValue member;
                // A name that already appears makes the whole object fail, because a test could
                // not tell which value was meant.
                if (!String(name) || !Take(':') || !Value(member, nDepth + 1) ||
                    value.members.count(name) != 0)
                    return false;
                value.members.emplace(name, std::move(member));
            } while (Take(','));
            // After the last member, the next token must close the object. A trailing comma fails
            // instead, since the loop then asks String for a name.
            return Take('}');
        }
        if (c == '[') {
            ++m_pos;
            value.kind = JsonValue::EKind::kArray;
            if (Take(']'))
                return true;
            do {
                JsonValue item;
                if (!Value(item, nDepth + 1))
                    return false;
                value.items.push_back(std::move(item));
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            value.kind = JsonValue::EKind::kString;
            return String(value.text);
        }
        if (Word("true") || Word("false")) {
            value.kind = JsonValue::EKind::kBool;
            // Both literals end in 'e', but only "true" has a 'u' before it.
            value.b = m_text[m_pos - 1] == 'e' && m_text[m_pos - 2] == 'u';
            return true;
        }
        // kind is still kNull from the default.
        if (Word("null"))
            return true;
        // A number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        auto digits = [&] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        const size_t nLead = m_pos;
        // digits counts the integer part. A leading zero may only stand alone, so "0.5" is read
        // but "01" fails.
        if (digits() == 0 || (m_text[nLead] == '0' && m_pos - nLead > 1))
            return false;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (digits() == 0)
                return false;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                return false;
        }
        value.kind = JsonValue::EKind::kNumber;
        // strtod converts only the span the grammar above accepted, so it never reads further than
        // that.
        value.number = std::strtod(m_text.substr(start, m_pos - start).c_str(), nullptr);
        return true;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

} // namespace testsupport
