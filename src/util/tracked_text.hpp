#pragma once
// A text that tells, by a number, whether it is still the text a reader saw
// last: every change gives it a revision no other text of this process has
// had, so a reader that keeps what it made of the text (a diff of
// megabytes, classified) can tell it still holds without comparing the
// bytes on every frame.

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tovik {

class TrackedText {
public:
    TrackedText() = default;
    explicit TrackedText(std::string text) : text_(std::move(text)), revision_(next_revision()) {}
    TrackedText(const TrackedText&) = default;
    TrackedText& operator=(const TrackedText&) = default;
    // A move keeps the revision with the text; what is left is an empty
    // text of a revision of its own.
    TrackedText(TrackedText&& other) noexcept : text_(std::move(other.text_)), revision_(other.revision_) {
        other.text_.clear();
        other.revision_ = next_revision();
    }
    TrackedText& operator=(TrackedText&& other) noexcept {
        if (this == &other) return *this;
        text_ = std::move(other.text_);
        revision_ = other.revision_;
        other.text_.clear();
        other.revision_ = next_revision();
        return *this;
    }
    ~TrackedText() = default;

    TrackedText& operator=(std::string text) {
        text_ = std::move(text);
        revision_ = next_revision();
        return *this;
    }
    TrackedText& operator=(const char* text) { return *this = std::string(text); }

    void clear() { *this = std::string(); }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }  // NOLINT: reads as the text it holds
    operator std::string_view() const { return text_; }    // NOLINT: reads as the text it holds
    bool empty() const { return text_.empty(); }
    size_t size() const { return text_.size(); }
    template <typename... Args>
    size_t find(Args&&... args) const {
        return text_.find(std::forward<Args>(args)...);
    }

    // Equal for equal texts, different after any change; 0 only for the
    // empty text a TrackedText starts as.
    uint64_t revision() const { return revision_; }

    friend bool operator==(const TrackedText& a, std::string_view b) { return std::string_view(a.text_) == b; }
    friend std::ostream& operator<<(std::ostream& out, const TrackedText& text) { return out << text.text_; }

private:
    static uint64_t next_revision() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::string text_;
    uint64_t revision_ = 0;
};

}  // namespace tovik
