/*
 * Parses the NUL-delimited output of git log into one shared CommitStore and answers queries on
 * it. feed splits the byte stream at every fifth NUL and carries a partial record over to the next
 * piece. take_record checks a record's ids, stores its author once, appends date and subject to
 * the text arena and records its parents. A parent not yet seen is tracked in PendingParents, and
 * the slots that name it are chained through the parents array itself. When that parent's record
 * arrives, or in finish for the rest, each chain is rewritten to a row or to a kOutside entry.
 * finish then moves the store into a CommitList, which CommitRef reads without changing it.
 */
#include "git/commit_list.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "git/repo_types.hpp"
#include "util/text.hpp"

namespace tovik {

namespace {

using detail::CommitStore;

// kMaxIdSize is the byte size of the largest id (SHA-256) and sizes the stack buffers. kNoSlot
// ends a chain of parent slots and marks a free cell in finish's index.
constexpr size_t kMaxIdSize = 32;
constexpr uint32_t kNoSlot = std::numeric_limits<uint32_t>::max();
// Id, parents, author, date, subject.
constexpr size_t kFieldsPerCommit = 5;

// Every byte maps to -1 except '0'-'9' and 'a'-'f', so an upper-case digit makes decode_hex fail.
constexpr std::array<int8_t, 256> make_hex_table() {
    std::array<int8_t, 256> table{};
    for (size_t i = 0; i < 256; ++i) table[i] = -1;
    for (int i = 0; i < 10; ++i) table[static_cast<size_t>('0' + i)] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) table[static_cast<size_t>('a' + i)] = static_cast<int8_t>(10 + i);
    return table;
}

// Lower-case hex only: git writes ids that way, and a list read back as hex
// must give exactly the text git wrote.
constexpr std::array<int8_t, 256> kHex = make_hex_table();

// The caller has already checked that the length is 2 * id_size, so it is even and hex[i + 1]
// exists. For example, "a5" gives hi 10 and lo 5, which decodes to 0xA5.
bool decode_hex(std::string_view hex, uint8_t* out) {
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = kHex[static_cast<unsigned char>(hex[i])];
        const int lo = kHex[static_cast<unsigned char>(hex[i + 1])];
        // A failed lookup is -1, so the OR of the two digits is negative exactly when either one
        // failed.
        if ((hi | lo) < 0) return false;
        out[i / 2] = static_cast<uint8_t>((hi << 4) | lo);
    }
    return true;
}

// ORs all bytes together, eight at a time, and then tests the high bit of each byte lane. Any byte
// of 0x80 or above leaves one of those bits set.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t bits = 0;
    while (n >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        bits |= word;
        p += 8;
        n -= 8;
    }
    while (n--) bits |= static_cast<unsigned char>(*p++);
    return (bits & 0x8080808080808080ULL) == 0;
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Commit ids are uniformly distributed: their first bytes are a good hash.
uint64_t id_hash(const uint8_t* id) {
    // Ids are at least 20 bytes long, so the first 8 bytes can always be read. They are read in
    // native byte order.
    uint64_t h;
    std::memcpy(&h, id, sizeof h);
    return h;
}

// Parent ids waiting for their commit, with the chain of parent slots that
// name them (linked through the slots themselves). In date order a parent
// comes soon after its children, so the table stays small: it holds the
// frontier of the walk, not the history.
class PendingParents {
public:
    // id uses only its first id_size bytes. first_slot heads a chain in CommitStore::parents in
    // which each slot holds the index of the next, ending with kNoSlot.
    struct Entry {
        uint8_t id[kMaxIdSize];
        uint32_t first_slot;
        bool used;
    };

    // The capacity starts at 64 and only doubles, so it stays a power of two and `size - 1` works
    // as a mask.
    explicit PendingParents(size_t id_size) : id_size_(id_size) { entries_.resize(64); }

    // Uses linear probing. The loop always ends because the table is kept at most half full, so it
    // always meets an unused entry.
    Entry* find(const uint8_t* id) {
        const size_t mask = entries_.size() - 1;
        for (size_t i = id_hash(id) & mask;; i = (i + 1) & mask) {
            Entry& e = entries_[i];
            if (!e.used) return nullptr;
            if (std::memcmp(e.id, id, id_size_) == 0) return &e;
        }
    }

    void insert(const uint8_t* id, uint32_t slot) {
        // Doubles before the load would pass one half. With 64 entries, the 33rd insert grows the
        // table to 128.
        if ((count_ + 1) * 2 > entries_.size()) grow();
        place(id, slot);
        ++count_;
    }

    // Removes an entry found by find(), shifting later entries of its run
    // back so that no tombstones are needed.
    void erase(Entry* entry) {
        const size_t mask = entries_.size() - 1;
        // Uses backward-shift deletion. Each later entry of the run either stays or fills the
        // hole, and then its old place becomes the new hole.
        size_t hole = static_cast<size_t>(entry - entries_.data());
        size_t next = hole;
        while (true) {
            next = (next + 1) & mask;
            Entry& e = entries_[next];
            if (!e.used) break;
            const size_t home = id_hash(e.id) & mask;
            // Move `e` into the hole when its home is not between the hole
            // (exclusive) and its current place (inclusive), cyclically.
            const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (stays) continue;
            entries_[hole] = e;
            hole = next;
        }
        entries_[hole].used = false;
        --count_;
    }

    size_t size() const { return count_; }
    template <typename F>
    void for_each(F&& f) {
        // Visits entries in table order, not insertion order.
        for (Entry& e : entries_)
            if (e.used) f(e);
    }

private:
    // Does not look for duplicates: take_record inserts an id only after find has failed.
    void place(const uint8_t* id, uint32_t slot) {
        const size_t mask = entries_.size() - 1;
        size_t i = id_hash(id) & mask;
        while (entries_[i].used) i = (i + 1) & mask;
        Entry& e = entries_[i];
        std::memcpy(e.id, id, id_size_);
        e.first_slot = slot;
        e.used = true;
    }

    void grow() {
        // The new vector is value-initialised, so every `used` starts false. After the swap, `old`
        // holds the previous entries, which are placed again.
        std::vector<Entry> old(entries_.size() * 2);
        old.swap(entries_);
        for (Entry& e : old)
            if (e.used) place(e.id, e.first_slot);
    }

    size_t id_size_;
    size_t count_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace

// Writes each byte as two lower-case digits, high nibble first: 0xA5 becomes "a5".
std::string object_id_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = kDigits[b >> 4];
        hex[2 * i + 1] = kDigits[b & 15];
    }
    return hex;
}

// ---------------------------------------------------------------------------
// CommitRef and CommitList

std::optional<uint32_t> CommitRef::parent_row(size_t k) const {
    // k must be below parent_count(); it is not checked. An entry carrying the kOutside bit names
    // no row.
    const uint32_t entry = store_->parents[store_->parents_begin(row_) + k];
    if (entry & CommitStore::kOutside) return std::nullopt;
    return entry;
}

std::string_view CommitRef::parent_id(size_t k) const {
    const uint32_t entry = store_->parents[store_->parents_begin(row_) + k];
    if (!(entry & CommitStore::kOutside)) return store_->id(entry);
    // With the flag cleared, the entry is the index of the id within outside_ids, so multiplying
    // by id_size gives its byte offset.
    const size_t at = static_cast<size_t>(entry & ~CommitStore::kOutside) * store_->id_size;
    return {reinterpret_cast<const char*>(store_->outside_ids.data()) + at, store_->id_size};
}

std::vector<std::string> CommitRef::parents() const {
    std::vector<std::string> out;
    const size_t count = parent_count();
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) out.push_back(object_id_hex(parent_id(k)));
    return out;
}

std::string_view CommitRef::subject() const {
    const CommitStore::Row& row = store_->rows[row_];
    // The date and the subject sit back to back in the arena, so the subject starts
    // date_sizes[row] bytes after row.text.
    return store_->span(row.text + store_->date_sizes[row_], row.subject_size);
}

std::string_view CommitRef::author() const {
    const CommitStore::Span& span = store_->authors[store_->rows[row_].author];
    return store_->span(span.offset, span.size);
}

std::string_view CommitRef::date() const { return store_->span(store_->rows[row_].text, store_->date_sizes[row_]); }

CommitEntry CommitRef::entry() const {
    CommitEntry e;
    e.hash = hash();
    e.parents = parents();
    e.subject = std::string(subject());
    e.author = std::string(author());
    e.date = std::string(date());
    return e;
}

// A null store, a wrong length or any non-lower-case digit gives none. The search is a linear scan
// over every row.
std::optional<size_t> CommitList::find(std::string_view hash) const {
    if (!store_ || hash.size() != 2 * store_->id_size) return std::nullopt;
    uint8_t id[kMaxIdSize];
    if (!decode_hex(hash, id)) return std::nullopt;
    const size_t n = store_->id_size;
    const uint8_t* ids = store_->ids.data();
    for (size_t row = 0; row < store_->rows.size(); ++row)
        if (std::memcmp(ids + row * n, id, n) == 0) return row;
    return std::nullopt;
}

std::vector<uint8_t> CommitList::reachable_rows(const std::vector<uint32_t>& tips) const {
    const size_t n = size();
    std::vector<uint8_t> flags(n, 0);
    if (n == 0) return flags;
    const CommitStore& s = *store_;
    const CommitStore::Row* rows = s.rows.data();
    const uint32_t* parents = s.parents.data();
    // git lists every commit before its parents, so one sweep down the list
    // passes the marks on. A parent listed above its child is walked from
    // there on a stack instead.
    std::vector<uint32_t> stack;
    // Marks a row and all of its in-list ancestors, depth first. A row already flagged stops the
    // walk there, so each row is expanded at most once.
    auto walk_up = [&](uint32_t start) {
        stack.push_back(start);
        while (!stack.empty()) {
            const uint32_t row = stack.back();
            stack.pop_back();
            if (flags[row]) continue;
            flags[row] = 1;
            for (uint32_t k = s.parents_begin(row); k < rows[row].parents_end; ++k)
                if (!(parents[k] & CommitStore::kOutside)) stack.push_back(parents[k]);
        }
    };
    // `first` becomes the lowest valid tip. The sweep starts there, because no row above it can be
    // reached through the sweep itself.
    size_t first = n;
    for (uint32_t tip : tips) {
        if (tip >= n) continue;
        flags[tip] = 1;
        first = std::min<size_t>(first, tip);
    }
    // With no valid tip, first equals n, the sweep does not run and begin is never used.
    uint32_t begin = first == n ? 0 : s.parents_begin(static_cast<uint32_t>(first));
    for (size_t row = first; row < n; ++row) {
        const uint32_t end = rows[row].parents_end;
        if (flags[row]) {
            for (uint32_t k = begin; k < end; ++k) {
                const uint32_t p = parents[k];
                if (p & CommitStore::kOutside || flags[p]) continue;
                // A parent below the current row is flagged now and expanded when the sweep
                // reaches it. A parent above it has already been passed, so walk_up handles it and
                // its ancestors.
                if (p > row) {
                    flags[p] = 1;
                } else {
                    walk_up(p);
                }
            }
        }
        // Carries the previous row's parents_end forward as the next row's parents_begin.
        begin = end;
    }
    return flags;
}

size_t CommitList::bytes_held() const {
    if (!store_) return 0;
    const CommitStore& s = *store_;
    // Counts capacities rather than sizes; finish has shrunk them, so for a finished list the two
    // match.
    return sizeof(CommitStore) + s.text.capacity() + s.ids.capacity() + s.rows.capacity() * sizeof(CommitStore::Row) +
           s.date_sizes.capacity() + s.parents.capacity() * sizeof(uint32_t) + s.outside_ids.capacity() +
           s.authors.capacity() * sizeof(CommitStore::Span);
}

bool operator==(const CommitList& a, const CommitList& b) {
    if (a.size() != b.size()) return false;
    // Two empty lists are equal whatever their id sizes.
    if (a.empty()) return true;
    if (a.id_size() != b.id_size()) return false;
    for (size_t row = 0; row < a.size(); ++row) {
        const CommitRef x = a[row];
        const CommitRef y = b[row];
        if (x.id() != y.id() || x.subject() != y.subject() || x.author() != y.author() || x.date() != y.date() ||
            x.parent_count() != y.parent_count())
            return false;
        // Parent ids are compared as raw bytes, so an in-list parent and an outside parent with
        // the same id compare equal.
        for (size_t k = 0; k < x.parent_count(); ++k)
            if (x.parent_id(k) != y.parent_id(k)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CommitListBuilder

struct CommitListBuilder::State {
    // Moved into the CommitList by finish.
    std::shared_ptr<CommitStore> store = std::make_shared<CommitStore>();
    bool id_size_known = false;
    std::string carry;    // the start of a record that the next piece ends
    size_t fields_seen = 0;  // NULs of the record under way seen so far
    std::string decoded;  // a record with invalid UTF-8, repaired
    std::vector<uint8_t> parent_ids;
    // A power-of-two hash table of author indices plus one, so that 0 marks a free cell.
    std::vector<uint32_t> author_slots = std::vector<uint32_t>(1024, 0);  // author index + 1; 0 is free
    size_t author_count = 0;
    std::unique_ptr<PendingParents> pending;

    // Stores each distinct author text once. A hit returns the existing index; a miss appends the
    // text to the arena and adds a Span.
    uint32_t author_index(std::string_view author) {
        CommitStore& s = *store;
        size_t mask = author_slots.size() - 1;
        size_t i = std::hash<std::string_view>{}(author) & mask;
        for (;; i = (i + 1) & mask) {
            const uint32_t slot = author_slots[i];
            if (slot == 0) break;
            const CommitStore::Span& span = s.authors[slot - 1];
            if (s.span(span.offset, span.size) == author) return slot - 1;
        }
        const uint32_t index = static_cast<uint32_t>(s.authors.size());
        s.authors.push_back({append_text(author), static_cast<uint32_t>(author.size())});
        author_slots[i] = index + 1;
        // Rehashes into twice the size once more than half the cells are used. With 1024 cells,
        // the 513th author triggers the move to 2048.
        if (++author_count * 2 > author_slots.size()) {
            std::vector<uint32_t> bigger(author_slots.size() * 2, 0);
            mask = bigger.size() - 1;
            for (uint32_t slot : author_slots) {
                if (slot == 0) continue;
                const CommitStore::Span& span = s.authors[slot - 1];
                size_t j = std::hash<std::string_view>{}(s.span(span.offset, span.size)) & mask;
                while (bigger[j]) j = (j + 1) & mask;
                bigger[j] = slot;
            }
            author_slots.swap(bigger);
        }
        return index;
    }

    uint32_t append_text(std::string_view text) {
        std::string& arena = store->text;
        // Offsets are uint32_t, so the arena may not pass 4 GiB. The check throws before anything
        // is appended.
        if (arena.size() + text.size() > std::numeric_limits<uint32_t>::max())
            throw std::length_error("commit text beyond 4 GiB");
        const auto offset = static_cast<uint32_t>(arena.size());
        arena.append(text);
        return offset;
    }
};

CommitListBuilder::CommitListBuilder(size_t expected_commits) : state_(std::make_unique<State>()) {
    if (expected_commits) {
        CommitStore& s = *state_->store;
        s.rows.reserve(expected_commits);
        // Assumes 20-byte ids until the first record shows otherwise; take_record rescales this
        // for 32-byte ids.
        s.ids.reserve(expected_commits * 20);
        s.date_sizes.reserve(expected_commits);
        // Reserves about 1.125 parent slots per commit, to allow for merges.
        s.parents.reserve(expected_commits + expected_commits / 8);
        s.text.reserve(expected_commits * 64);
    }
}

CommitListBuilder::~CommitListBuilder() = default;

void CommitListBuilder::feed(std::string_view bytes) {
    State& st = *state_;
    while (!bytes.empty()) {
        // The end of the record under way: the NUL that ends its fifth field.
        size_t end = 0;
        bool ended = false;
        // fields_seen persists across pieces, so a record cut mid-way counts only the NULs that
        // remain. The search stops at the fifth NUL so that the next record's NULs are not counted
        // here.
        while (end < bytes.size()) {
            const void* found = std::memchr(bytes.data() + end, '\0', bytes.size() - end);
            if (!found) break;
            end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
            if (++st.fields_seen == kFieldsPerCommit) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            // The rest of the piece is kept, with any NULs already counted, until a later piece or
            // finish completes the record.
            st.carry.append(bytes);
            return;
        }
        st.fields_seen = 0;
        if (st.carry.empty()) {
            // A record that lies wholly within this piece is parsed in place, without being
            // copied.
            take_record(bytes.substr(0, end - 1));
        } else {
            st.carry.append(bytes.substr(0, end - 1));
            take_record(st.carry);
            st.carry.clear();
        }
        bytes.remove_prefix(end);
    }
}

void CommitListBuilder::take_record(std::string_view raw) {
    State& st = *state_;
    CommitStore& s = *st.store;

    std::string_view piece = raw;
    // The ASCII test spares UTF-8 validation for most records. `decoded` is reused between
    // records, and `piece` points into it until this record is done.
    if (!is_ascii(piece) && !is_valid_utf8(piece)) {
        st.decoded = decode_utf8_lossy(piece);
        piece = st.decoded;
    }
    piece = trim(piece);

    // Four NULs part the five fields.
    const char* const begin = piece.data();
    const char* const end = begin + piece.size();
    const char* seps[kFieldsPerCommit - 1];
    const char* at = begin;
    // Any missing separator drops the whole record without a trace.
    for (const char*& sep : seps) {
        const void* found = std::memchr(at, '\0', static_cast<size_t>(end - at));
        if (!found) return;
        sep = static_cast<const char*>(found);
        at = sep + 1;
    }
    const std::string_view hash(begin, static_cast<size_t>(seps[0] - begin));
    if (hash.empty()) return;
    if (!st.id_size_known) {
        // The first record that is accepted fixes the id size: 40 hex digits give 20 bytes and 64
        // give 32. Records of another length before it are skipped.
        if (hash.size() != 40 && hash.size() != 64) return;
        s.id_size = static_cast<uint32_t>(hash.size() / 2);
        st.id_size_known = true;
        st.pending = std::make_unique<PendingParents>(s.id_size);
        // Rescales the reservation from 20 to 32 bytes per id.
        if (s.id_size != 20) s.ids.reserve(s.ids.capacity() / 20 * s.id_size);
    }
    const size_t id_size = s.id_size;
    if (hash.size() != 2 * id_size) return;
    uint8_t id[kMaxIdSize];
    if (!decode_hex(hash, id)) return;

    st.parent_ids.clear();
    // Parent ids are separated by ASCII white space. A single parent of the wrong length, or one
    // that is not lower-case hex, drops the whole record.
    for (const char* p = seps[0] + 1; p < seps[1];) {
        if (is_ascii_space(*p)) {
            ++p;
            continue;
        }
        const char* word = p;
        while (p < seps[1] && !is_ascii_space(*p)) ++p;
        if (static_cast<size_t>(p - word) != 2 * id_size) return;
        const size_t at_byte = st.parent_ids.size();
        st.parent_ids.resize(at_byte + id_size);
        if (!decode_hex(std::string_view(word, 2 * id_size), st.parent_ids.data() + at_byte)) return;
    }

    const std::string_view author(seps[1] + 1, static_cast<size_t>(seps[2] - seps[1] - 1));
    const std::string_view date(seps[2] + 1, static_cast<size_t>(seps[3] - seps[2] - 1));
    const std::string_view subject(seps[3] + 1, static_cast<size_t>(end - seps[3] - 1));
    // date_sizes stores a byte, so a date longer than 255 bytes drops the record.
    if (date.size() > std::numeric_limits<uint8_t>::max()) return;
    // A row index must stay clear of the kOutside bit, which limits the list to 2^31 rows.
    if (s.rows.size() >= CommitStore::kOutside) throw std::length_error("too many commits");

    const auto row = static_cast<uint32_t>(s.rows.size());
    CommitStore::Row r;
    r.author = st.author_index(author);
    // The subject is appended right after the date, so the Row can find it from the date's offset
    // plus its size.
    r.text = st.append_text(date);
    st.append_text(subject);
    r.subject_size = static_cast<uint32_t>(subject.size());
    s.ids.insert(s.ids.end(), id, id + id_size);
    s.date_sizes.push_back(static_cast<uint8_t>(date.size()));

    // Children came first: every slot that waits for this commit gets its row.
    if (PendingParents::Entry* waiting = st.pending->find(id)) {
        for (uint32_t slot = waiting->first_slot; slot != kNoSlot;) {
            const uint32_t next = s.parents[slot];
            s.parents[slot] = row;
            slot = next;
        }
        st.pending->erase(waiting);
    }
    for (size_t at_byte = 0; at_byte < st.parent_ids.size(); at_byte += id_size) {
        const uint8_t* parent = st.parent_ids.data() + at_byte;
        const auto slot = static_cast<uint32_t>(s.parents.size());
        // A parent that is already pending pushes its old chain head into the new slot, which
        // becomes the new head. A parent named twice in one record is chained the same way.
        if (PendingParents::Entry* waiting = st.pending->find(parent)) {
            s.parents.push_back(waiting->first_slot);
            waiting->first_slot = slot;
        } else {
            s.parents.push_back(kNoSlot);
            st.pending->insert(parent, slot);
        }
    }
    // parents_end is cumulative, and the next row's parents start here.
    r.parents_end = static_cast<uint32_t>(s.parents.size());
    s.rows.push_back(r);
}

CommitList CommitListBuilder::finish() {
    State& st = *state_;
    // Git ends every field, the last one too; a record that only lacks its
    // last NUL is still whole, anything shorter is a cut-off output.
    if (st.fields_seen == kFieldsPerCommit - 1) take_record(st.carry);
    // Assigning a new string also frees the buffer, which clear would keep.
    st.carry = std::string();
    CommitStore& s = *st.store;

    // pending is null when no record was accepted.
    if (st.pending && st.pending->size() > 0) {
        // Parents still waiting are either listed before a child (git's date
        // order never does that) or not in the list at all: look them up in
        // a full index, and keep the ids of those that are not there.
        const size_t n = s.id_size;
        // The capacity is a power of two, at least 64 and at least twice the row count, so probing
        // always finds a free cell. For example, 100 rows give 256.
        size_t capacity = 64;
        while (capacity < s.rows.size() * 2) capacity *= 2;
        std::vector<uint32_t> index(capacity, kNoSlot);
        const size_t mask = capacity - 1;
        for (uint32_t row = 0; row < s.rows.size(); ++row) {
            size_t i = id_hash(s.ids.data() + static_cast<size_t>(row) * n) & mask;
            while (index[i] != kNoSlot) i = (i + 1) & mask;
            index[i] = row;
        }
        st.pending->for_each([&](PendingParents::Entry& e) {
            uint32_t target = kNoSlot;
            for (size_t i = id_hash(e.id) & mask; index[i] != kNoSlot; i = (i + 1) & mask) {
                if (std::memcmp(s.ids.data() + static_cast<size_t>(index[i]) * n, e.id, n) == 0) {
                    target = index[i];
                    break;
                }
            }
            if (target == kNoSlot) {
                // Each pending id is appended once, so all of its slots share one outside entry.
                target = CommitStore::kOutside | static_cast<uint32_t>(s.outside_ids.size() / n);
                s.outside_ids.insert(s.outside_ids.end(), e.id, e.id + n);
            }
            for (uint32_t slot = e.first_slot; slot != kNoSlot;) {
                const uint32_t next = s.parents[slot];
                s.parents[slot] = target;
                slot = next;
            }
        });
    }

    // Trims the spare capacity so that the finished store, and bytes_held, reflect only its
    // contents.
    s.text.shrink_to_fit();
    s.ids.shrink_to_fit();
    s.rows.shrink_to_fit();
    s.date_sizes.shrink_to_fit();
    s.parents.shrink_to_fit();
    s.outside_ids.shrink_to_fit();
    s.authors.shrink_to_fit();
    CommitList list(std::move(st.store));
    // The state is released, so neither feed nor finish may be called afterwards.
    state_.reset();
    return list;
}

}  // namespace tovik
