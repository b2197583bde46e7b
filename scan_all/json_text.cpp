/*
 * Checks a text against the JSON grammar without building any values, and counts the elements of
 * its outermost array. The whole text is first checked as UTF-8, so the grammar rules can work
 * byte by byte. They share one position that only moves forward: each rule consumes what it
 * accepts, and the first mismatch returns false through all its callers and ends the check, so
 * nothing is ever rewound.
 */
#include "json_text.h"

#include "utf8.h"

namespace scan_all {
namespace {

// A recursive-descent check of the JSON grammar. Nesting is bounded so that a
// hostile report cannot exhaust the stack.
class JsonChecker
{
public:
    explicit JsonChecker(std::string_view text) noexcept : text_(text) {}

    std::optional<std::size_t> top_level_array()
    {
        skip_space();
        std::size_t length = 0;
        if (!array(0, &length))
            return std::nullopt;
        skip_space();
        // Anything but white space after the closing bracket is refused, such as a second array.
        if (pos_ != text_.size())
            return std::nullopt;
        return length;
    }

private:
    // The outermost array has depth 0 and each array or object inside adds one, so 257 nested
    // levels pass and the next one fails.
    static constexpr int kMaxDepth = 256;

    bool at_end() const noexcept { return pos_ >= text_.size(); }
    char peek() const noexcept { return at_end() ? '\0' : text_[pos_]; }

    bool take(char c) noexcept
    {
        // At the end peek gives '\0', which must not pass for a character that is there.
        if (peek() != c || at_end())
            return false;
        ++pos_;
        return true;
    }

    void skip_space() noexcept
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    bool literal(std::string_view word) noexcept
    {
        // Near the end substr gives a shorter piece, so a cut-off "tru" does not match. It would
        // throw for a position past the end, but pos_ never goes beyond the size.
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    bool value(int depth)
    {
        switch (peek()) {
        case '[': return array(depth + 1, nullptr);
        case '{': return object(depth + 1);
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        // Also reached at the end of the text or on a stray character, where number finds no digit
        // and fails.
        default: return number();
        }
    }

    bool array(int depth, std::size_t* length)
    {
        if (depth > kMaxDepth || !take('['))
            return false;
        std::size_t count = 0;
        skip_space();
        if (!take(']')) {
            // A value must follow each comma: in "[1,]" the second round meets ']' and fails. The
            // empty array never enters the loop and counts 0.
            do {
                skip_space();
                if (!value(depth))
                    return false;
                ++count;
                skip_space();
            } while (take(','));
            if (!take(']'))
                return false;
        }
        if (length)
            *length = count;
        return true;
    }

    bool object(int depth)
    {
        if (depth > kMaxDepth || !take('{'))
            return false;
        skip_space();
        if (take('}'))
            return true;
        do {
            skip_space();
            if (!string())
                return false;
            skip_space();
            if (!take(':'))
                return false;
            skip_space();
            if (!value(depth))
                return false;
            skip_space();
        } while (take(','));
        return take('}');
    }

    static bool is_hex(char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool string() noexcept
    {
        if (!take('"'))
            return false;
        while (!at_end()) {
            // Unsigned, because the bytes of a non-ASCII character would be negative in a signed
            // char and fail the control character test below.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (at_end())
                return false;
            const char escaped = text_[pos_++];
            if (escaped == 'u') {
                for (int i = 0; i < 4; ++i) {
                    // A string that ends early inside the four digits fails too, since its closing
                    // quote is no hex digit.
                    if (at_end() || !is_hex(text_[pos_++]))
                        return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool digits() noexcept
    {
        const std::size_t start = pos_;
        while (!at_end() && peek() >= '0' && peek() <= '9')
            ++pos_;
        return pos_ > start;
    }

    bool number() noexcept
    {
        take('-');
        // For "[01]" this accepts the 0 and number succeeds; the array then finds 1 where a comma
        // or bracket must be, and fails.
        if (take('0')) {
            // no further integer digits after a leading zero
        } else if (!digits()) {
            return false;
        }
        // A point needs digits after it, so "1." fails, and ".5" has already failed for want of an
        // integer part.
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::size_t> json_array_length(std::string_view text)
{
    if (!textlib::is_valid_utf8(text))
        return std::nullopt;
    return JsonChecker(text).top_level_array();
}

}  // namespace scan_all
