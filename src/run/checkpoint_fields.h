#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orbivex {

// A checkpoint that cannot be used: truncated, corrupt, from another program or
// another version of this one, of another run, or holding a field that is missing,
// unknown or of another type or size. The message says which, naming the field.
class CheckpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kinds of value a checkpoint field holds.
enum class FieldType : std::uint8_t { F64 = 1, I64 = 2, U64 = 3, I32 = 4, U32 = 5, Flag = 6, Text = 7 };

// Named, typed fields, written one after another by the parts that own run state:
// a name, a type, a count and the values (native byte order; a checkpoint continues a
// run on the machine kind that wrote it).
class FieldWriter {
public:
    void f64(std::string_view name, const double* v, std::size_t n);
    void f64(std::string_view name, double v) { f64(name, &v, 1); }
    void i64(std::string_view name, std::int64_t v);
    void u64(std::string_view name, std::uint64_t v);
    void i32(std::string_view name, std::int32_t v);
    void u32(std::string_view name, std::uint32_t v);
    void flag(std::string_view name, bool v);
    void text(std::string_view name, std::string_view v);
    const std::string& bytes() const { return out_; }

private:
    void head(std::string_view name, FieldType type, std::size_t count);
    template <class T>
    void one(std::string_view name, FieldType type, T v);
    std::string out_;
};

// Reads fields by name. Each is taken once by its owner, which states its type and
// size; a field that is missing or of another type or size throws CheckpointError
// naming it, and finish() refuses any field that nobody took.
class FieldReader {
public:
    // Throws CheckpointError for bytes that are not a sequence of whole fields, or a
    // name given twice.
    explicit FieldReader(std::string_view bytes);

    void f64(std::string_view name, double* v, std::size_t n);
    double f64(std::string_view name)
    {
        double v = 0.0;
        f64(name, &v, 1);
        return v;
    }
    std::int64_t i64(std::string_view name);
    std::uint64_t u64(std::string_view name);
    std::int32_t i32(std::string_view name);
    std::uint32_t u32(std::string_view name);
    bool flag(std::string_view name);
    std::string text(std::string_view name);
    // An integer field within [lo, hi], else refused naming it.
    std::int64_t i64_in(std::string_view name, std::int64_t lo, std::int64_t hi);
    std::int32_t i32_in(std::string_view name, std::int32_t lo, std::int32_t hi);

    bool has(std::string_view name) const { return fields_.count(std::string(name)) > 0; }
    void finish() const;

private:
    struct Field {
        FieldType type;
        std::size_t count;
        std::string_view data;
        bool taken = false;
    };
    std::string_view take(std::string_view name, FieldType type, std::size_t count, std::size_t size);
    template <class T>
    T one(std::string_view name, FieldType type);
    std::map<std::string, Field, std::less<>> fields_;
};

}  // namespace orbivex
