// A board's state as one flat list of named fields, for snapshots. Every part lists its
// fields once, in a `state(StateArchive&)` function that both saves and restores them (the
// archive's direction decides), so that saving and restoring cannot drift apart. Restoring
// checks each field's name and size, so a snapshot that does not fit the parts is refused
// with the name of the first field that differs.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace emu {

// A snapshot that cannot be restored: what is wrong and where.
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StateArchive {
public:
    // An archive that collects fields.
    StateArchive() = default;
    // An archive that gives back the fields of `data` (what data() returned when saving).
    explicit StateArchive(std::string data)
        : data_(std::move(data)), input_(data_), restoring_(true) {}
    // An archive that gives back the fields of `data` without a copy of it (a mapped file);
    // `data` must outlive the archive.
    struct View {};
    StateArchive(View, std::string_view data) : input_(data), restoring_(true) {}
    // Restoring reads its own data_: neither copied nor moved.
    StateArchive(const StateArchive&) = delete;
    StateArchive& operator=(const StateArchive&) = delete;

    bool restoring() const { return restoring_; }
    const std::string& data() const { return data_; }
    // Restoring: every field has been read.
    bool finished() const { return position_ == input_.size(); }

    // Field names are prefixed with the current part's name ("UART0.ucon").
    class Part {
    public:
        Part(StateArchive& archive, std::string_view name) : archive_(archive) {
            saved_ = archive_.prefix_.size();
            archive_.prefix_ += std::string(name) + ".";
        }
        ~Part() { archive_.prefix_.resize(saved_); }
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

    private:
        StateArchive& archive_;
        std::size_t saved_;
    };

    // A value of a trivially copyable type (integers, flags, enums, arrays and plain structs
    // of them), stored as its bytes.
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void field(std::string_view name, T& value) { raw(name, &value, sizeof value); }
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void field(std::string_view name, std::optional<T>& value) {
        bool present = value.has_value();
        field(std::string(name) + "?", present);
        T inner = present ? *value : T{};
        if (present) field(name, inner);
        value = present ? std::optional<T>(inner) : std::nullopt;
    }
    // A sequence of such values, of any length.
    template <typename Container>
    requires std::is_trivially_copyable_v<typename Container::value_type>
    void sequence(std::string_view name, Container& values) {
        using T = typename Container::value_type;
        if (!restoring_) {
            std::string bytes(values.size() * sizeof(T), '\0');
            std::size_t at = 0;
            for (const T& value : values) {
                std::memcpy(bytes.data() + at, &value, sizeof(T));
                at += sizeof(T);
            }
            put(name, bytes.data(), bytes.size());
            return;
        }
        const std::string_view bytes = take(name, std::nullopt);
        if (bytes.size() % sizeof(T) != 0) mismatch(name, "a length that is not whole elements");
        values.clear();
        for (std::size_t at = 0; at < bytes.size(); at += sizeof(T)) {
            T value;
            std::memcpy(&value, bytes.data() + at, sizeof(T));
            values.push_back(value);
        }
    }
    void text(std::string_view name, std::string& value) {
        if (!restoring_) {
            put(name, value.data(), value.size());
        } else {
            value = std::string(take(name, std::nullopt));
        }
    }
    // A block of memory whose size both sides know (SDRAM).
    void block(std::string_view name, void* data, std::size_t size) { raw(name, data, size); }

private:
    void raw(std::string_view name, void* data, std::size_t size) {
        if (!restoring_) {
            put(name, data, size);
        } else {
            const std::string_view bytes = take(name, size);
            std::memcpy(data, bytes.data(), size);
        }
    }
    void put(std::string_view name, const void* data, std::size_t size) {
        const std::string full = prefix_ + std::string(name);
        appendNumber(full.size());
        data_ += full;
        appendNumber(size);
        data_.append(static_cast<const char*>(data), size);
    }
    std::string_view take(std::string_view name, std::optional<std::size_t> size) {
        const std::string full = prefix_ + std::string(name);
        const std::uint64_t nameLength = readNumber(full);
        if (nameLength > input_.size() - position_) mismatch(full, "the snapshot ends early");
        const std::string_view found(input_.data() + position_,
                                     static_cast<std::size_t>(nameLength));
        position_ += static_cast<std::size_t>(nameLength);
        if (found != full)
            throw StateError("snapshot field '" + std::string(found) + "' where '" + full +
                             "' was expected (the snapshot was made by another build)");
        const std::uint64_t length = readNumber(full);
        if (length > input_.size() - position_) mismatch(full, "the snapshot ends early");
        if (size && length != *size)
            mismatch(full, std::to_string(length) + " bytes instead of " + std::to_string(*size));
        const std::string_view bytes(input_.data() + position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return bytes;
    }
    void appendNumber(std::uint64_t value) {
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        data_.append(bytes, 8);
    }
    std::uint64_t readNumber(const std::string& field) {
        if (input_.size() - position_ < 8) mismatch(field, "the snapshot ends early");
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(input_[position_ + i])} << (8 * i);
        position_ += 8;
        return value;
    }
    [[noreturn]] static void mismatch(std::string_view field, const std::string& what) {
        throw StateError("snapshot field '" + std::string(field) + "': " + what);
    }

    std::string data_;        // what saving collects, or the data given to restore
    std::string_view input_;  // what restoring reads
    bool restoring_ = false;
    std::size_t position_ = 0;
    std::string prefix_;
};

}  // namespace emu
