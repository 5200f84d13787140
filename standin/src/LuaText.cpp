/*
 * Reads constant data from Lua source without running it. A Lexer turns the whole text into tokens
 * once, in the LuaText constructor. Later, a TableParser rebuilds one constant value from those
 * tokens, starting just after a "name =" pair. Strings come out of the lexer already decoded, so
 * the parser only joins and nests them. The constructor catches lexer faults and keeps the tokens
 * of the lines before the faulty one, while parser faults pass out of assignedValue to the caller;
 * quotedValue ignores the tokens and searches the raw source.
 */
#include "LuaText.h"

#include <cctype>

namespace korveld {

// Only keyed fields are searched, so positional items, whose keys are "1", "2" and so on, are
// never returned. When a key appears twice, the first field in source order wins.
const LuaValue* LuaValue::get(std::string_view key) const
{
    for (const LuaField& f : fields)
        if (!f.positional && f.key == key)
            return &f.value;
    return nullptr;
}

namespace {

bool isNameStart(char c)
{
    // The cast to unsigned char is needed because passing a negative char, as bytes above 0x7F are
    // on most platforms, to the <cctype> functions is undefined.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Encodes a code point as UTF-8 in one to four bytes; for example U+00E9 takes the two-byte
// branch: 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9.
void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Tokenises a whole text in one pass. i is the read position in s and line the current line
// number. Only advance() and the explicit line-ending branches raise line, so any path that
// crosses a newline must go through them to keep error lines right.
class Lexer {
public:
    explicit Lexer(std::string_view src) : s(src) {}

    std::vector<LuaToken> run()
    {
        std::vector<LuaToken> out;
        for (;;) {
            skipSpaceAndComments();
            if (i >= s.size())
                break;
            const char c = s[i];
            LuaToken t;
            // A token records the line where it starts, which TableParser reports in its errors.
            t.line = line;
            // Names are tried before numbers, so true, nil and local all come out as Name tokens,
            // and a digit can never start a name.
            if (isNameStart(c)) {
                const size_t b = i;
                while (i < s.size() && isNameChar(s[i]))
                    ++i;
                t.type = LuaToken::Type::Name;
                t.text = std::string(s.substr(b, i - b));
            } else if (std::isdigit(static_cast<unsigned char>(c))
                       || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                // A dot followed by a digit, as in .5, starts a number; a lone dot falls through
                // to punct().
                t.type = LuaToken::Type::Number;
                t.text = number();
            } else if (c == '"' || c == '\'') {
                t.type = LuaToken::Type::String;
                t.text = quoted(c);
            } else if (c == '[' && longBracketLevel() >= 0) {
                t.type = LuaToken::Type::String;
                t.text = longBracket();
            } else {
                t.type = LuaToken::Type::Punct;
                t.text = punct();
            }
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    std::string_view s;
    size_t i = 0;
    int line = 1;

    [[noreturn]] void fail(const std::string& what) const { throw LuaSyntaxError(line, what); }

    void advance()
    {
        if (s[i] == '\n')
            ++line;
        ++i;
    }

    void skipSpaceAndComments()
    {
        while (i < s.size()) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
                // Block comments such as "--[[ ... ]]" reuse longBracket() and discard its text; a
                // "--[" that forms no long bracket is an ordinary line comment, skipped up to the
                // newline, which the whitespace branch then counts through advance().
                i += 2;
                if (i < s.size() && s[i] == '[' && longBracketLevel() >= 0) {
                    longBracket();
                } else {
                    while (i < s.size() && s[i] != '\n')
                        ++i;
                }
            } else if (c == '#' && i == 0 && s.size() > 1 && s[1] == '!') {
                while (i < s.size() && s[i] != '\n') // "#!" interpreter line
                    ++i;
            } else {
                break;
            }
        }
    }

    // Level of a long bracket "[==[" starting at i, or -1 when there is none.
    int longBracketLevel() const
    {
        // At "[==[" the loop counts two '=' and then finds '[', giving 2. Plain "[[" gives 0,
        // while "[=x" and "[a" give -1.
        size_t j = i + 1;
        int level = 0;
        while (j < s.size() && s[j] == '=') {
            ++level;
            ++j;
        }
        return (j < s.size() && s[j] == '[') ? level : -1;
    }

    std::string longBracket()
    {
        const int level = longBracketLevel();
        const int startLine = line;
        // Steps over both '[' and the level's '=' signs, e.g. four characters for "[==[".
        i += static_cast<size_t>(level) + 2;
        // A line break right after the opening bracket is not part of the text.
        if (i < s.size() && s[i] == '\r') {
            ++i;
            if (i < s.size() && s[i] == '\n')
                advance();
        } else if (i < s.size() && s[i] == '\n') {
            advance();
        }
        std::string out;
        while (i < s.size()) {
            // A closing bracket must have the same number of '=' as the opening one, so "]]"
            // inside a level-1 string or "]=]" inside a level-2 one stays part of the text.
            if (s[i] == ']') {
                size_t j = i + 1;
                int l = 0;
                while (j < s.size() && s[j] == '=') {
                    ++l;
                    ++j;
                }
                if (l == level && j < s.size() && s[j] == ']') {
                    i = j + 1;
                    return out;
                }
            }
            // CR and CR LF both become a single '\n' in the text and count as one line.
            if (s[i] == '\r') {
                out += '\n';
                ++i;
                if (i < s.size() && s[i] == '\n')
                    advance();
                else
                    ++line;
                continue;
            }
            out += s[i];
            advance();
        }
        // Resets the line so the error names the line where the string or comment began, which is
        // where the constructor then cuts the source.
        line = startLine;
        fail("unfinished long string or comment");
    }

    std::string quoted(char quote)
    {
        ++i;
        std::string out;
        while (true) {
            // A raw line break ends the string with an error; only an escaped one continues it.
            if (i >= s.size() || s[i] == '\n' || s[i] == '\r')
                fail("unfinished string");
            const char c = s[i];
            if (c == quote) {
                ++i;
                return out;
            }
            if (c != '\\') {
                out += c;
                ++i;
                continue;
            }
            ++i;
            if (i >= s.size())
                fail("unfinished string");
            const char e = s[i];
            switch (e) {
            case 'a':
                out += '\a';
                ++i;
                break;
            case 'b':
                out += '\b';
                ++i;
                break;
            case 'f':
                out += '\f';
                ++i;
                break;
            case 'n':
                out += '\n';
                ++i;
                break;
            case 'r':
                out += '\r';
                ++i;
                break;
            case 't':
                out += '\t';
                ++i;
                break;
            case 'v':
                out += '\v';
                ++i;
                break;
            case '\\':
                out += '\\';
                ++i;
                break;
            case '"':
                out += '"';
                ++i;
                break;
            case '\'':
                out += '\'';
                ++i;
                break;
            case '\n':
                out += '\n';
                advance();
                break;
            case '\r':
                out += '\n';
                ++i;
                if (i < s.size() && s[i] == '\n')
                    advance();
                else
                    ++line;
                break;
            // "\z" drops itself and all following whitespace, newlines included, which still count
            // lines through advance().
            case 'z':
                ++i;
                while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                    advance();
                break;
            case 'x': {
                // Exactly two hex digits must follow: "\x4A" gives the byte 0x4A, and i += 3 steps
                // over the x and both digits.
                if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1]))
                    || !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
                    fail("hexadecimal digit expected in escape");
                out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                i += 3;
                break;
            }
            case 'u': {
                // Reads one or more hex digits between braces and fails as soon as the value
                // passes 0x7FFFFFFF; the code point is then appended as UTF-8.
                if (i + 1 >= s.size() || s[i + 1] != '{')
                    fail("missing '{' in \\u{xxxx}");
                size_t j = i + 2;
                unsigned long cp = 0;
                while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) {
                    cp = cp * 16 + static_cast<unsigned long>(std::stoi(std::string(1, s[j]), nullptr, 16));
                    if (cp > 0x7FFFFFFFUL)
                        fail("UTF-8 value too large");
                    ++j;
                }
                if (j == i + 2 || j >= s.size() || s[j] != '}')
                    fail("malformed \\u{xxxx} escape");
                appendUtf8(out, cp);
                i = j + 1;
                break;
            }
            default:
                // Up to three decimal digits make one byte: "\65" and "\065" both give 65, "\0659"
                // gives 65 followed by a literal '9', and "\256" fails.
                if (std::isdigit(static_cast<unsigned char>(e))) {
                    int v = 0;
                    int n = 0;
                    while (n < 3 && i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                        v = v * 10 + (s[i] - '0');
                        ++i;
                        ++n;
                    }
                    if (v > 255)
                        fail("decimal escape too large");
                    out += static_cast<char>(v);
                } else {
                    fail(std::string("invalid escape sequence '\\") + e + "'");
                }
            }
        }
    }

    // Collects a numeral without checking it: letters, digits, underscores and dots are taken, and
    // a sign only right after e, E, p or P, so "1e-5" stays one token. The text is kept as written
    // and never converted.
    std::string number()
    {
        const size_t b = i;
        while (i < s.size()) {
            const char c = s[i];
            if ((c == '+' || c == '-') && i > b
                && (s[i - 1] == 'e' || s[i - 1] == 'E' || s[i - 1] == 'p' || s[i - 1] == 'P')) {
                ++i;
            } else if (isNameChar(c) || c == '.') {
                ++i;
            } else {
                break;
            }
        }
        return std::string(s.substr(b, i - b));
    }

    std::string punct()
    {
        // Longer operators are tried first so that "..." is not read as ".." plus "."; any other
        // character becomes a one-character token.
        static const char* multi[] = {"...", "..", "==", "~=", "<=", ">=", "::", "//", "<<", ">>"};
        for (const char* m : multi) {
            const std::string_view mv(m);
            if (s.substr(i, mv.size()) == mv) {
                i += mv.size();
                return std::string(mv);
            }
        }
        return std::string(1, s[i++]);
    }
};

// Rebuilds one constant starting at token pos. It holds a reference to the token vector, which
// must outlive it, and leaves i just past the value it read.
class TableParser {
public:
    TableParser(const std::vector<LuaToken>& tokens, size_t pos) : t(tokens), i(pos) {}

    LuaValue value(int depth = 0)
    {
        // depth rises by one per nested table, so more than 64 levels of braces raise an error
        // instead of recursing further.
        if (depth > 64)
            fail("tables nested too deeply");
        if (i >= t.size())
            fail("value expected at end of file");
        const LuaToken& tok = t[i];
        LuaValue v;
        switch (tok.type) {
        case LuaToken::Type::String:
            v.kind = LuaValue::Kind::String;
            v.text = tok.text;
            ++i;
            // "a" .. "b" joins constant texts, as Lua would.
            while (isPunct("..") && i + 1 < t.size()
                   && (t[i + 1].type == LuaToken::Type::String || t[i + 1].type == LuaToken::Type::Number)) {
                // Each ".." must be followed by a string or number token, and a number's text is
                // appended as written, so "v" .. 2 gives "v2".
                v.text += t[i + 1].text;
                i += 2;
            }
            return v;
        case LuaToken::Type::Number:
            v.kind = LuaValue::Kind::Number;
            v.text = tok.text;
            ++i;
            return v;
        case LuaToken::Type::Name:
            if (tok.text == "true" || tok.text == "false") {
                v.kind = LuaValue::Kind::Boolean;
                v.text = tok.text;
                ++i;
                return v;
            }
            if (tok.text == "nil") {
                ++i;
                return v;
            }
            fail("constant expected, found '" + tok.text + "'");
        case LuaToken::Type::Punct:
            if (tok.text == "{")
                return table(depth);
            // A leading minus is folded into the number's text, so "- 5" becomes "-5"; a minus
            // before anything else is rejected.
            if (tok.text == "-" && i + 1 < t.size() && t[i + 1].type == LuaToken::Type::Number) {
                v.kind = LuaValue::Kind::Number;
                v.text = "-" + t[i + 1].text;
                i += 2;
                return v;
            }
            fail("constant expected, found '" + tok.text + "'");
        }
        fail("constant expected");
    }

private:
    const std::vector<LuaToken>& t;
    size_t i;

    [[noreturn]] void fail(const std::string& what) const
    {
        // Uses the line of the token at the fault, or of the last token when reading ran off the
        // end.
        const int line = i < t.size() ? t[i].line : (t.empty() ? 1 : t.back().line);
        throw LuaSyntaxError(line, what);
    }

    bool isPunct(std::string_view p) const
    {
        return i < t.size() && t[i].type == LuaToken::Type::Punct && t[i].text == p;
    }

    void expect(std::string_view p)
    {
        if (!isPunct(p))
            fail("'" + std::string(p) + "' expected" + (i < t.size() ? " near '" + t[i].text + "'" : std::string()));
        ++i;
    }

    // Reads a constructor into fields kept in source order. Fields are separated by ',' or ';',
    // and one separator may trail before '}'.
    LuaValue table(int depth)
    {
        expect("{");
        LuaValue v;
        v.kind = LuaValue::Kind::Table;
        int position = 0;
        while (!isPunct("}")) {
            LuaField f;
            if (isPunct("[")) {
                ++i;
                const LuaValue key = value(depth + 1);
                // Bracketed keys are reduced to their text, so [1] and ["1"] give the same key
                // "1".
                if (key.kind != LuaValue::Kind::String && key.kind != LuaValue::Kind::Number)
                    fail("table key must be a text or a number");
                expect("]");
                expect("=");
                f.key = key.text;
                f.value = value(depth + 1);
            } else if (i + 1 < t.size() && t[i].type == LuaToken::Type::Name && t[i + 1].type == LuaToken::Type::Punct
                       && t[i + 1].text == "=") {
                // A name counts as a key only when "=" follows at once; a bare name such as x in
                // {x} goes to value() and fails there.
                f.key = t[i].text;
                i += 2;
                f.value = value(depth + 1);
            } else {
                f.positional = true;
                // Only positional items are numbered: in {a = 1, "x", "y"} the items get keys "1"
                // and "2".
                f.key = std::to_string(++position);
                f.value = value(depth + 1);
            }
            v.fields.push_back(std::move(f));
            if (isPunct(",") || isPunct(";"))
                ++i;
            else if (!isPunct("}"))
                fail("'}' expected" + (i < t.size() ? " near '" + t[i].text + "'" : std::string()));
        }
        ++i;
        return v;
    }
};

} // namespace

// The Lexer's string_view points into m_source, so m_source must hold its final text before lexing
// starts.
LuaText::LuaText(std::string source) : m_source(std::move(source))
{
    Lexer lexer(m_source);
    try {
        m_tokens = lexer.run();
    } catch (const LuaSyntaxError& e) {
        // Keep what was read before the fault; the metadata stands at the top.
        m_lexError = e.what();
        std::string_view head(m_source);
        size_t cut = 0;
        int line = 1;
        while (cut < head.size() && line < e.line()) {
            if (head[cut] == '\n')
                ++line;
            ++cut;
        }
        try {
            m_tokens = Lexer(head.substr(0, cut)).run();
        } catch (...) {
            m_tokens.clear();
        }
    }
}

// Only double quotes are recognised, and the text between them is returned raw, with escapes left
// undecoded.
std::string LuaText::quotedValue(std::string_view key) const
{
    if (key.empty())
        return {};
    const auto at = m_source.find(key);
    if (at == std::string::npos)
        return {};
    const auto open = m_source.find('"', at);
    if (open == std::string::npos)
        return {};
    const auto close = m_source.find('"', open + 1);
    if (close == std::string::npos)
        return {};
    return m_source.substr(open + 1, close - open - 1);
}

std::optional<LuaValue> LuaText::assignedValue(std::string_view key) const
{
    // k + 1 < size guarantees that a token follows the name.
    for (size_t k = 0; k + 1 < m_tokens.size(); ++k) {
        const LuaToken& tok = m_tokens[k];
        if (tok.type != LuaToken::Type::Name || tok.text != key)
            continue;
        // A name after '.' or ':' is a field or a method, as in t.key = ..., not the global
        // itself.
        if (k > 0 && m_tokens[k - 1].type == LuaToken::Type::Punct
            && (m_tokens[k - 1].text == "." || m_tokens[k - 1].text == ":"))
            continue;
        const LuaToken& next = m_tokens[k + 1];
        // Because "==" is lexed as one token, a comparison such as key == 1 does not match here.
        if (next.type != LuaToken::Type::Punct || next.text != "=")
            continue;
        // A LuaSyntaxError from the parser reaches the caller; later matches of the key are not
        // tried.
        TableParser parser(m_tokens, k + 2);
        return parser.value();
    }
    return std::nullopt;
}

} // namespace korveld
