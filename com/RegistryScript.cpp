#include "com/RegistryScript.h"

#include <cwctype>
#include <new>
#include <utility>

namespace qlumen::com {
namespace {

// Folds one wchar_t at a time with towlower, so which letters match beyond ASCII depends on the C
// locale in force. The length check comes first and keeps b[i] in range.
bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<std::wint_t>(a[i])) != std::towlower(static_cast<std::wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool isSpace(wchar_t c) noexcept {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v';
}

// The kind keeps bare words and quoted text apart after the quotes are gone. The parser relies on
// this: keywords, flags, root names and type letters count only as words.
struct Token {
    enum class Kind { end, word, text, open, close, equals };
    Kind kind = Kind::end;
    std::wstring value;  // word or text, replacements applied
};

// The scanner throws nothing itself; std::bad_alloc from the strings is
// caught once, at the parser's entry.
class Scanner {
public:
    // Keeps views of the text and the replacements, so both must outlive the scanner.
    Scanner(std::wstring_view text, std::span<const RegistryScriptReplacement> replacements) noexcept
        : text_(text), replacements_(replacements) {}

    RegistryScriptError next(Token& token) {
        token.value.clear();
        while (position_ < text_.size() && isSpace(text_[position_])) {
            ++position_;
        }
        // The position stays put here, so every further call answers end again.
        if (position_ == text_.size()) {
            token.kind = Token::Kind::end;
            return RegistryScriptError::none;
        }
        const wchar_t first = text_[position_];
        if (first == L'=') {
            ++position_;
            token.kind = Token::Kind::equals;
            return RegistryScriptError::none;
        }
        if (first == L'\'') {
            token.kind = Token::Kind::text;
            return scanText(token.value);
        }
        const std::size_t start = position_;
        // The first character is no space, equals sign or quote, so the loop takes at least one
        // character and the scan always moves on. For example, a=s'x' needs no spaces: it gives
        // the word a, equals, the word s and the text x.
        while (position_ < text_.size() && !isSpace(text_[position_]) && text_[position_] != L'=' &&
               text_[position_] != L'\'') {
            ++position_;
        }
        // The word is cut out before replacements are applied, so a replacement containing spaces
        // or braces stays part of one word.
        const std::wstring_view word = text_.substr(start, position_ - start);
        // A brace is a token only on its own; inside a word it belongs to the
        // name, as in a class identifier {…}.
        if (word == L"{") {
            // Braces therefore need a space, an equals sign or a quote next to them: CLSID{ is a
            // single word and opens nothing.
            token.kind = Token::Kind::open;
            return RegistryScriptError::none;
        }
        if (word == L"}") {
            token.kind = Token::Kind::close;
            return RegistryScriptError::none;
        }
        token.kind = Token::Kind::word;
        return appendReplaced(word, token.value);
    }

private:
    // Expects the position on the opening quote. Doubled quotes are collapsed first and
    // replacements applied to the result: 'it''s' becomes it's, and '' alone is an empty text.
    RegistryScriptError scanText(std::wstring& out) {
        ++position_;  // opening quote
        std::wstring raw;
        for (;;) {
            if (position_ == text_.size()) {
                return RegistryScriptError::unterminatedText;
            }
            const wchar_t c = text_[position_++];
            if (c == L'\'') {
                // The position is already past the quote, which may be the last character of the
                // script, hence the bounds check before looking for a second one.
                if (position_ < text_.size() && text_[position_] == L'\'') {
                    raw.push_back(L'\'');
                    ++position_;
                    continue;
                }
                break;
            }
            raw.push_back(c);
        }
        return appendReplaced(raw, out);
    }

    // Replaced text is inserted as is: a quote in a module path cannot end
    // the string it is inserted into.
    RegistryScriptError appendReplaced(std::wstring_view raw, std::wstring& out) const {
        // Works from left to right and never scans inserted text again, so a percent sign inside a
        // replacement stays as it is. With NAME standing for x%y, a%NAME%b gives ax%yb.
        std::size_t i = 0;
        while (i < raw.size()) {
            if (raw[i] != L'%') {
                out.push_back(raw[i++]);
                continue;
            }
            // A percent sign pairs with the next one whatever lies between. In quoted text, '5% or
            // 6%' looks up the name " or 6", so a literal percent sign has to be doubled.
            const std::size_t close = raw.find(L'%', i + 1);
            if (close == std::wstring_view::npos) {
                return RegistryScriptError::unknownReplacement;
            }
            const std::wstring_view name = raw.substr(i + 1, close - i - 1);
            if (name.empty()) {
                out.push_back(L'%');
            } else {
                // The first match wins; later entries whose names differ only in case are not
                // reached.
                const RegistryScriptReplacement* found = nullptr;
                for (const RegistryScriptReplacement& replacement : replacements_) {
                    if (equalsIgnoringCase(replacement.name, name)) {
                        found = &replacement;
                        break;
                    }
                }
                if (found == nullptr) {
                    return RegistryScriptError::unknownReplacement;
                }
                out.append(found->text);
            }
            i = close + 1;
        }
        return RegistryScriptError::none;
    }

    std::wstring_view text_;
    std::span<const RegistryScriptReplacement> replacements_;
    std::size_t position_ = 0;
};

#define QL_RETURN_IF_SCRIPT_ERROR(expr)               \
    do {                                              \
        const RegistryScriptError ql_error_ = (expr); \
        if (ql_error_ != RegistryScriptError::none) { \
            return ql_error_;                         \
        }                                             \
    } while (0)

class Parser {
public:
    explicit Parser(Scanner& scanner) noexcept : scanner_(scanner) {}

    // Reads roots until the text ends; an empty script is valid and gives no roots. A root named
    // twice gives two entries, kept in script order. On failure the script may be partly filled,
    // so the caller has to discard it.
    RegistryScriptError parse(RegistryScript& script) {
        QL_RETURN_IF_SCRIPT_ERROR(advance());
        while (token_.kind != Token::Kind::end) {
            if (token_.kind != Token::Kind::word) {
                return RegistryScriptError::unexpectedToken;
            }
            RegistryScriptRootKey& root = script.roots.emplace_back();
            // The name must be looked up before advancing, since the next token overwrites
            // token_.value.
            QL_RETURN_IF_SCRIPT_ERROR(rootFromName(token_.value, root.root));
            QL_RETURN_IF_SCRIPT_ERROR(advance());
            QL_RETURN_IF_SCRIPT_ERROR(expect(Token::Kind::open));
            QL_RETURN_IF_SCRIPT_ERROR(parseBody(root.keys, nullptr, 1));
        }
        return RegistryScriptError::none;
    }

private:
    RegistryScriptError advance() { return scanner_.next(token_); }

    // Checks the current token and steps past it. A script that merely stops too early is reported
    // as unexpectedEnd, apart from one with a wrong token.
    RegistryScriptError expect(Token::Kind kind) {
        if (token_.kind != kind) {
            return token_.kind == Token::Kind::end ? RegistryScriptError::unexpectedEnd
                                                   : RegistryScriptError::unexpectedToken;
        }
        return advance();
    }

    // Accepts the short and the long form in any case, and leaves root unchanged when the name is
    // unknown.
    static RegistryScriptError rootFromName(std::wstring_view name, RegistryRoot& root) noexcept {
        struct Named {
            std::wstring_view shortName;
            std::wstring_view longName;
            RegistryRoot root;
        };
        static constexpr Named names[] = {
            {L"HKCR", L"HKEY_CLASSES_ROOT", RegistryRoot::classesRoot},
            {L"HKCU", L"HKEY_CURRENT_USER", RegistryRoot::currentUser},
            {L"HKLM", L"HKEY_LOCAL_MACHINE", RegistryRoot::localMachine},
            {L"HKU", L"HKEY_USERS", RegistryRoot::users},
        };
        for (const Named& named : names) {
            if (equalsIgnoringCase(name, named.shortName) || equalsIgnoringCase(name, named.longName)) {
                root = named.root;
                return RegistryScriptError::none;
            }
        }
        return RegistryScriptError::unknownRoot;
    }

    // Entered after the opening brace; consumes the closing one. Values are
    // allowed inside keys only (values is null at the root level).
    RegistryScriptError parseBody(std::vector<RegistryScriptKey>& keys, std::vector<RegistryScriptValue>* values,
                                  int depth) {
        if (depth > maxRegistryScriptDepth) {
            return RegistryScriptError::tooDeep;
        }
        for (;;) {
            switch (token_.kind) {
                case Token::Kind::close:
                    return advance();
                case Token::Kind::end:
                    return RegistryScriptError::unexpectedEnd;
                case Token::Kind::word:
                case Token::Kind::text:
                    break;
                default:
                    return RegistryScriptError::unexpectedToken;
            }
            if (token_.kind == Token::Kind::word && equalsIgnoringCase(token_.value, L"val")) {
                if (values == nullptr) {
                    return RegistryScriptError::unexpectedToken;
                }
                QL_RETURN_IF_SCRIPT_ERROR(advance());
                QL_RETURN_IF_SCRIPT_ERROR(parseValue(values->emplace_back()));
                continue;
            }
            QL_RETURN_IF_SCRIPT_ERROR(parseKey(keys.emplace_back(), depth));
        }
    }

    RegistryScriptError parseValue(RegistryScriptValue& value) {
        QL_RETURN_IF_SCRIPT_ERROR(takeName(value.name));
        QL_RETURN_IF_SCRIPT_ERROR(expect(Token::Kind::equals));
        return parseData(value.data);
    }

    // Reads an optional flag, the name, an optional default value and an optional body, in that
    // order. A key without braces is complete after its name or its default value.
    RegistryScriptError parseKey(RegistryScriptKey& key, int depth) {
        for (;;) {
            // Quoted text ends the search for flags, so a key can be called 'Delete' when it is
            // quoted.
            if (token_.kind != Token::Kind::word) {
                break;
            }
            RegistryKeyFlag flag = RegistryKeyFlag::none;
            if (equalsIgnoringCase(token_.value, L"ForceRemove")) {
                flag = RegistryKeyFlag::forceRemove;
            } else if (equalsIgnoringCase(token_.value, L"NoRemove")) {
                flag = RegistryKeyFlag::noRemove;
            } else if (equalsIgnoringCase(token_.value, L"Delete")) {
                flag = RegistryKeyFlag::deleteOnRegister;
            } else {
                break;
            }
            // The loop goes round again just to catch a second flag, which would otherwise be
            // taken as the key's name. Repeating the same flag is refused too.
            if (key.flag != RegistryKeyFlag::none) {
                return RegistryScriptError::conflictingFlags;
            }
            key.flag = flag;
            QL_RETURN_IF_SCRIPT_ERROR(advance());
        }
        QL_RETURN_IF_SCRIPT_ERROR(takeName(key.name));
        // Both '' and a replacement with empty text can lead here. The registry functions open the
        // parent itself for an empty subkey name, so this key's values would land in the parent.
        if (key.name.empty()) {
            return RegistryScriptError::emptyName;
        }
        if (token_.kind == Token::Kind::equals) {
            QL_RETURN_IF_SCRIPT_ERROR(advance());
            // Creating the optional is what marks a default value as present: = s '' stores an
            // empty text, while a key without an equals sign has none.
            QL_RETURN_IF_SCRIPT_ERROR(parseData(key.defaultValue.emplace()));
        }
        if (token_.kind == Token::Kind::open) {
            QL_RETURN_IF_SCRIPT_ERROR(advance());
            QL_RETURN_IF_SCRIPT_ERROR(parseBody(key.subkeys, &key.values, depth + 1));
        }
        return RegistryScriptError::none;
    }

    // Takes a word or a quoted text, the latter for names with spaces. The string is moved out
    // before advancing, because the scanner clears and refills it.
    RegistryScriptError takeName(std::wstring& name) {
        if (token_.kind == Token::Kind::end) {
            return RegistryScriptError::unexpectedEnd;
        }
        if (token_.kind != Token::Kind::word && token_.kind != Token::Kind::text) {
            return RegistryScriptError::unexpectedToken;
        }
        name = std::move(token_.value);
        return advance();
    }

    // Reads the type letter and then the data. The letter must be a bare word, so a quoted 's' is
    // refused.
    RegistryScriptError parseData(RegistryScriptData& data) {
        if (token_.kind == Token::Kind::end) {
            return RegistryScriptError::unexpectedEnd;
        }
        if (token_.kind != Token::Kind::word) {
            return RegistryScriptError::unexpectedToken;
        }
        if (equalsIgnoringCase(token_.value, L"s")) {
            data.type = RegistryScriptData::Type::text;
        } else if (equalsIgnoringCase(token_.value, L"d")) {
            data.type = RegistryScriptData::Type::number;
        } else {
            return RegistryScriptError::unknownValueType;
        }
        QL_RETURN_IF_SCRIPT_ERROR(advance());
        if (token_.kind == Token::Kind::end) {
            return RegistryScriptError::unexpectedEnd;
        }
        // Numbers may stand bare or quoted; text must be quoted.
        const bool bareNumber = data.type == RegistryScriptData::Type::number && token_.kind == Token::Kind::word;
        if (token_.kind != Token::Kind::text && !bareNumber) {
            return RegistryScriptError::unexpectedToken;
        }
        if (data.type == RegistryScriptData::Type::number) {
            QL_RETURN_IF_SCRIPT_ERROR(parseNumber(token_.value, data.number));
        } else {
            data.text = std::move(token_.value);
        }
        return advance();
    }

    // Decimal, or hexadecimal after 0x.
    static RegistryScriptError parseNumber(std::wstring_view digits, std::uint32_t& number) noexcept {
        unsigned base = 10;
        // A prefix with no digits after it fails the size test and stays decimal, where the x is
        // refused as a bad digit.
        if (digits.size() > 2 && digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        if (digits.empty()) {
            return RegistryScriptError::badNumber;
        }
        // The range is checked after each digit, so value is below 2^32 before the next step and
        // the 64-bit product cannot overflow. 0x1F gives 1 * 16 + 15 = 31; 4294967295 passes and
        // 4294967296 is refused. A sign is not a digit and is refused too.
        std::uint64_t value = 0;
        for (const wchar_t c : digits) {
            unsigned digit = 0;
            if (c >= L'0' && c <= L'9') {
                digit = static_cast<unsigned>(c - L'0');
            } else if (base == 16 && c >= L'a' && c <= L'f') {
                digit = static_cast<unsigned>(c - L'a' + 10);
            } else if (base == 16 && c >= L'A' && c <= L'F') {
                digit = static_cast<unsigned>(c - L'A' + 10);
            } else {
                return RegistryScriptError::badNumber;
            }
            value = value * base + digit;
            if (value > 0xFFFFFFFFull) {
                return RegistryScriptError::badNumber;
            }
        }
        number = static_cast<std::uint32_t>(value);
        return RegistryScriptError::none;
    }

    // Held by reference, so the scanner must outlive the parser.
    Scanner& scanner_;
    Token token_;
};

}  // namespace

RegistryScriptError parseRegistryScript(std::wstring_view text, std::span<const RegistryScriptReplacement> replacements,
                                        RegistryScript& script) noexcept {
    // Cleared before anything can fail, so that no earlier content survives an error.
    script.roots.clear();
    try {
        Scanner scanner(text, replacements);
        Parser parser(scanner);
        // A partly built tree stays in this local and is dropped on an error or when memory runs
        // out.
        RegistryScript parsed;
        const RegistryScriptError error = parser.parse(parsed);
        if (error == RegistryScriptError::none) {
            script = std::move(parsed);
        }
        return error;
    } catch (const std::bad_alloc&) {
        return RegistryScriptError::outOfMemory;
    }
}

}  // namespace qlumen::com
