/*
 * Turns a text into a tree of Json values by recursive descent. Parse starts a position at 0 and
 * passes it by reference; each helper moves it just behind what it has read. ParseValue picks the
 * kind from the next characters and calls itself for elements and members. The kind tells which
 * field holds the value, and the other fields keep their defaults.
 */
#pragma once
// Just enough of a JSON reader for tests to look at a report field by field.
// Throws std::runtime_error on anything that is not well-formed JSON.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    const Json& operator[](const std::string& key) const
    {
        // A missing key throws with its name, so a misspelt field fails the test instead of
        // reading as null.
        if (kind != Kind::Object) throw std::runtime_error("not an object at " + key);
        const auto it = object.find(key);
        if (it == object.end()) throw std::runtime_error("no field " + key);
        return it->second;
    }
    // The array is empty for every other kind, so at() throws std::out_of_range there as well as
    // past the end.
    const Json& operator[](std::size_t i) const { return array.at(i); }
    bool IsNull() const { return kind == Kind::Null; }

    static Json Parse(const std::string& text)
    {
        std::size_t at = 0;
        Json value = ParseValue(text, at);
        SkipSpace(text, at);
        // One value must fill the whole text: "{} x" stops at x and throws.
        if (at != text.size()) throw std::runtime_error("trailing characters");
        return value;
    }

private:
    static void SkipSpace(const std::string& t, std::size_t& at)
    {
        while (at < t.size() && (t[at] == ' ' || t[at] == '\n' || t[at] == '\r' || t[at] == '\t')) ++at;
    }
    static void Expect(const std::string& t, std::size_t& at, const std::string& word)
    {
        // If less text is left than the word needs, the comparison differs and this throws; the
        // position moves only on a match.
        if (t.compare(at, word.size(), word) != 0) throw std::runtime_error("expected " + word);
        at += word.size();
    }
    static std::string ParseString(const std::string& t, std::size_t& at)
    {
        Expect(t, at, "\"");
        std::string out;
        while (at < t.size() && t[at] != '"') {
            char c = t[at++];
            if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop, and the check for the closing
            // quote then throws.
            if (at >= t.size()) break;
            c = t[at++];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                // Four hex digits follow the u: 0041 gives 0x41, the letter A. 00E9 is refused,
                // because it would need two bytes in UTF-8.
                const unsigned code = static_cast<unsigned>(std::stoul(t.substr(at, 4), nullptr, 16));
                at += 4;
                if (code >= 0x80) throw std::runtime_error("only ASCII escapes are read here");
                out += static_cast<char>(code);
                break;
            }
            // The quote, backslash and slash stand for themselves.
            default: out += c;
            }
        }
        Expect(t, at, "\"");
        return out;
    }
    static Json ParseValue(const std::string& t, std::size_t& at)
    {
        SkipSpace(t, at);
        if (at >= t.size()) throw std::runtime_error("unexpected end");
        Json v;
        const char c = t[at];
        if (c == '{') {
            v.kind = Kind::Object;
            ++at;
            SkipSpace(t, at);
            // At the end of the text t[at] is the null character that std::string guarantees, so a
            // cut-off object fails in ParseString.
            if (t[at] == '}') return ++at, v;
            for (;;) {
                SkipSpace(t, at);
                const std::string key = ParseString(t, at);
                SkipSpace(t, at);
                Expect(t, at, ":");
                // emplace keeps the first value and returns false for a repeated key, which is
                // refused here.
                if (!v.object.emplace(key, ParseValue(t, at)).second) throw std::runtime_error("duplicate " + key);
                SkipSpace(t, at);
                if (t[at] == ',') {
                    // After a comma the loop demands another key, so {"a":1,} throws at the brace.
                    ++at;
                    continue;
                }
                Expect(t, at, "}");
                return v;
            }
        }
        if (c == '[') {
            v.kind = Kind::Array;
            ++at;
            SkipSpace(t, at);
            if (t[at] == ']') return ++at, v;
            for (;;) {
                v.array.push_back(ParseValue(t, at));
                SkipSpace(t, at);
                if (t[at] == ',') {
                    ++at;
                    continue;
                }
                Expect(t, at, "]");
                return v;
            }
        }
        if (c == '"') {
            v.kind = Kind::String;
            v.string = ParseString(t, at);
            return v;
        }
        // The kind is already Null by default, so only the position moves.
        if (t.compare(at, 4, "null") == 0) return at += 4, v;
        if (t.compare(at, 4, "true") == 0) {
            v.kind = Kind::Bool;
            v.boolean = true;
            return at += 4, v;
        }
        if (t.compare(at, 5, "false") == 0) {
            v.kind = Kind::Bool;
            return at += 5, v;
        }
        std::size_t used = 0;
        v.kind = Kind::Number;
        // used receives the length of the number: for "12.5]" it is 4, which leaves the position
        // on the bracket for the caller.
        v.number = std::stod(t.substr(at, 32), &used);
        at += used;
        return v;
    }
};
