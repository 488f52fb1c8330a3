#pragma once
// The history of a snapshot in a compact, immutable form: one text arena for
// dates, subjects and authors (each distinct author once), commit ids as raw
// bytes (20 for SHA-1 repositories, 32 for SHA-256 ones) and parents as rows
// of the same list. A list of a million commits holds well under 160 bytes
// per commit, and copies of a CommitList share one store.

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace tovik {

struct CommitEntry;

// Lower-case hex of raw id bytes.
std::string object_id_hex(std::string_view bytes);

namespace detail {

struct CommitStore {
    // A parent that is not a commit of the list keeps its id: the entry is
    // this flag plus its position in `outside_ids`.
    static constexpr uint32_t kOutside = 0x80000000u;

    struct Row {
        uint32_t text = 0;          // offset of the date, followed by the subject
        uint32_t subject_size = 0;
        uint32_t author = 0;        // index into `authors`
        uint32_t parents_end = 0;   // parents of row i: [parents_end of i-1, parents_end of i)
    };
    struct Span {
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    uint32_t id_size = 20;
    std::string text;
    std::vector<uint8_t> ids;         // id_size bytes per row
    std::vector<Row> rows;
    std::vector<uint8_t> date_sizes;  // one per row
    std::vector<uint32_t> parents;
    std::vector<uint8_t> outside_ids;  // id_size bytes each
    std::vector<Span> authors;

    std::string_view span(uint32_t offset, uint32_t size) const { return std::string_view(text).substr(offset, size); }
    uint32_t parents_begin(uint32_t row) const { return row == 0 ? 0 : rows[row - 1].parents_end; }
    std::string_view id(uint32_t row) const {
        return {reinterpret_cast<const char*>(ids.data()) + static_cast<size_t>(row) * id_size, id_size};
    }
};

}  // namespace detail

// One commit of a CommitList, borrowed from it (the list must outlive it).
// The accessors carry the names of CommitEntry's fields.
class CommitRef {
public:
    CommitRef(const detail::CommitStore* store, uint32_t row) : store_(store), row_(row) {}

    uint32_t row() const { return row_; }
    std::string hash() const { return object_id_hex(id()); }  // full id, lower-case hex
    std::string_view id() const { return store_->id(row_); }  // the id's raw bytes
    size_t parent_count() const { return store_->rows[row_].parents_end - store_->parents_begin(row_); }
    // The k-th parent in git's order: its row in the list, or none when the
    // parent is not a commit of the list.
    std::optional<uint32_t> parent_row(size_t k) const;
    std::string_view parent_id(size_t k) const;  // raw bytes
    std::vector<std::string> parents() const;    // every parent id, hex, in git's order
    std::string_view subject() const;
    std::string_view author() const;  // "%an <%ae>"
    // The author's place among the list's distinct authors: commits with the
    // same author text share it, so a test on the text runs once per author.
    uint32_t author_index() const { return store_->rows[row_].author; }
    std::string_view date() const;    // strict ISO 8601 with offset
    CommitEntry entry() const;        // an owned copy

private:
    const detail::CommitStore* store_;
    uint32_t row_;
};

class CommitList {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CommitRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CommitRef;

        iterator() = default;
        iterator(const detail::CommitStore* store, uint32_t row) : store_(store), row_(row) {}
        CommitRef operator*() const { return CommitRef(store_, row_); }
        iterator& operator++() { ++row_; return *this; }
        iterator operator++(int) { iterator old = *this; ++row_; return old; }
        iterator& operator--() { --row_; return *this; }
        iterator& operator+=(difference_type n) { row_ = static_cast<uint32_t>(row_ + n); return *this; }
        iterator operator+(difference_type n) const { iterator i = *this; return i += n; }
        difference_type operator-(const iterator& o) const {
            return static_cast<difference_type>(row_) - static_cast<difference_type>(o.row_);
        }
        CommitRef operator[](difference_type n) const { return *(*this + n); }
        bool operator==(const iterator& o) const { return row_ == o.row_; }
        auto operator<=>(const iterator& o) const { return row_ <=> o.row_; }

    private:
        const detail::CommitStore* store_ = nullptr;
        uint32_t row_ = 0;
    };

    CommitList() = default;
    explicit CommitList(std::shared_ptr<const detail::CommitStore> store) : store_(std::move(store)) {}

    size_t size() const { return store_ ? store_->rows.size() : 0; }
    bool empty() const { return size() == 0; }
    CommitRef operator[](size_t row) const { return CommitRef(store_.get(), static_cast<uint32_t>(row)); }
    iterator begin() const { return iterator(store_.get(), 0); }
    iterator end() const { return iterator(store_.get(), static_cast<uint32_t>(size())); }

    // The row of the commit with this hex id; none when it is not listed.
    std::optional<size_t> find(std::string_view hash) const;
    // The distinct author texts, by CommitRef::author_index.
    size_t author_count() const { return store_ ? store_->authors.size() : 0; }
    std::string_view author_text(size_t index) const {
        const detail::CommitStore::Span& span = store_->authors[index];
        return store_->span(span.offset, span.size);
    }
    // One flag per row, 1 for the rows reachable from the rows `tips` through
    // parents that are rows of the list (tips beyond the list are ignored).
    std::vector<uint8_t> reachable_rows(const std::vector<uint32_t>& tips) const;
    // Bytes of a commit id: 20 or 32 (20 for an empty list).
    size_t id_size() const { return store_ ? store_->id_size : 20; }
    // Heap bytes the store holds.
    size_t bytes_held() const;
    // Whether both hold the very same store (not merely equal commits).
    bool shares_store_with(const CommitList& other) const { return store_ && store_ == other.store_; }

    // Equal commits in the same order, field by field.
    friend bool operator==(const CommitList& a, const CommitList& b);

private:
    std::shared_ptr<const detail::CommitStore> store_;
};

// Builds a CommitList from the output of
//   log -z --format=%H%x00%P%x00%an <%ae>%x00%aI%x00%s
// fed in pieces of any size as they arrive: every commit is five fields,
// each ended by a NUL. Git cuts every field it prints at a NUL (it reads a
// commit's headers and message as C strings), so no byte of a message or a
// name can end a field early or start a record of its own. A record is
// decoded as UTF-8 with invalid sequences replaced, trimmed of white space
// at both ends (the id's start, the subject's end) and split into its five
// fields. A record with an empty id, or ids that are not lower-case hex of
// one length (40 or 64), is skipped; the records after it are read as
// usual, since each still ends at its fifth NUL. Nothing is copied per
// record beyond the store itself; a record split across two pieces is
// carried over once.
class CommitListBuilder {
public:
    // `expected_commits` sizes the store up front (0 when unknown).
    explicit CommitListBuilder(size_t expected_commits = 0);
    ~CommitListBuilder();
    CommitListBuilder(const CommitListBuilder&) = delete;
    CommitListBuilder& operator=(const CommitListBuilder&) = delete;

    void feed(std::string_view bytes);
    // Takes the rest as the last record, links every parent to its row and
    // returns the list. The builder is spent afterwards.
    CommitList finish();

private:
    struct State;
    // `raw`: the five fields with the NULs between them, without the last.
    void take_record(std::string_view raw);
    std::unique_ptr<State> state_;
};

}  // namespace tovik
