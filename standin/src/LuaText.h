// korveld: just enough of Lua's lexical grammar to read the metadata tables
// at the head of a plug-in or module file without running it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korveld {

struct LuaField;

// A constant value of a Lua table constructor.
struct LuaValue {
    enum class Kind { Nil, Boolean, Number, String, Table };
    Kind kind = Kind::Nil;
    std::string text;             // string contents, number text, "true"/"false"
    std::vector<LuaField> fields; // table fields in source order

    bool isString() const { return kind == Kind::String; }
    bool isTable() const { return kind == Kind::Table; }
    // Field with the given key (named or "[key] ="), nullptr when absent.
    const LuaValue* get(std::string_view key) const;
};

struct LuaField {
    std::string key;         // field name, or "1", "2"... for positional items
    bool positional = false; // item given without a key
    LuaValue value;
};

struct LuaToken {
    enum class Type { Name, String, Number, Punct };
    Type type = Type::Punct;
    std::string text; // decoded contents for strings
    int line = 0;
};

class LuaSyntaxError : public std::runtime_error {
public:
    LuaSyntaxError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), m_line(line)
    {}
    int line() const { return m_line; }

private:
    int m_line;
};

// The text of a Lua source file, tokenised once.
class LuaText {
public:
    explicit LuaText(std::string source);

    const std::string& source() const { return m_source; }

    // The first double-quoted text that follows the first occurrence of key,
    // wherever that occurrence stands; "" when the key or the quotes are absent.
    std::string quotedValue(std::string_view key) const;

    // The constant assigned to the global `key` (the first "key = ..." outside
    // strings and comments). nullopt when there is no such assignment; throws
    // LuaSyntaxError when the value is not a constant this reader understands.
    std::optional<LuaValue> assignedValue(std::string_view key) const;

    // Set when the file could not be tokenised to its end (the tokens before
    // the fault are still used).
    const std::optional<std::string>& lexError() const { return m_lexError; }

private:
    std::string m_source;
    std::vector<LuaToken> m_tokens;
    std::optional<std::string> m_lexError;
};

} // namespace korveld
