#include "run/checkpoint_fields.h"

#include <cstring>

namespace orbivex {

namespace {

const char* type_name(FieldType t)
{
    switch (t) {
        case FieldType::F64:
            return "f64";
        case FieldType::I64:
            return "i64";
        case FieldType::U64:
            return "u64";
        case FieldType::I32:
            return "i32";
        case FieldType::U32:
            return "u32";
        case FieldType::Flag:
            return "flag";
        case FieldType::Text:
            return "text";
    }
    return "unknown";
}

std::size_t element_size(FieldType t)
{
    switch (t) {
        case FieldType::F64:
        case FieldType::I64:
        case FieldType::U64:
            return 8;
        case FieldType::I32:
        case FieldType::U32:
            return 4;
        case FieldType::Flag:
        case FieldType::Text:
            return 1;
    }
    return 0;
}

template <class T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
T get(std::string_view data, std::size_t at)
{
    T v;
    std::memcpy(&v, data.data() + at, sizeof v);
    return v;
}

}  // namespace

void FieldWriter::head(std::string_view name, FieldType type, std::size_t count)
{
    put(out_, static_cast<std::uint16_t>(name.size()));
    out_.append(name);
    put(out_, static_cast<std::uint8_t>(type));
    put(out_, static_cast<std::uint32_t>(count));
}

void FieldWriter::f64(std::string_view name, const double* v, std::size_t n)
{
    head(name, FieldType::F64, n);
    out_.append(reinterpret_cast<const char*>(v), n * sizeof(double));
}
template <class T>
void FieldWriter::one(std::string_view name, FieldType type, T v)
{
    head(name, type, 1);
    put(out_, v);
}
void FieldWriter::i64(std::string_view name, std::int64_t v)
{
    one(name, FieldType::I64, v);
}
void FieldWriter::u64(std::string_view name, std::uint64_t v)
{
    one(name, FieldType::U64, v);
}
void FieldWriter::i32(std::string_view name, std::int32_t v)
{
    one(name, FieldType::I32, v);
}
void FieldWriter::u32(std::string_view name, std::uint32_t v)
{
    one(name, FieldType::U32, v);
}
void FieldWriter::flag(std::string_view name, bool v)
{
    one(name, FieldType::Flag, static_cast<std::uint8_t>(v ? 1 : 0));
}
void FieldWriter::text(std::string_view name, std::string_view v)
{
    head(name, FieldType::Text, v.size());
    out_.append(v);
}

FieldReader::FieldReader(std::string_view b)
{
    std::size_t at = 0;
    const auto need = [&](std::size_t n) {
        if (b.size() - at < n) throw CheckpointError("the checkpoint is cut short inside its fields");
    };
    while (at < b.size()) {
        need(2);
        const auto name_size = get<std::uint16_t>(b, at);
        at += 2;
        need(name_size);
        const std::string name(b.substr(at, name_size));
        at += name_size;
        need(5);
        const auto type = static_cast<FieldType>(get<std::uint8_t>(b, at));
        const auto count = get<std::uint32_t>(b, at + 1);
        at += 5;
        const std::size_t size = element_size(type);
        if (size == 0) throw CheckpointError("checkpoint field '" + name + "' has an unknown type");
        // count * size cannot overflow: count < 2^32, size <= 8.
        const std::size_t bytes = static_cast<std::size_t>(count) * size;
        need(bytes);
        if (!fields_.emplace(name, Field{type, count, b.substr(at, bytes)}).second)
            throw CheckpointError("checkpoint field '" + name + "' is given twice");
        at += bytes;
    }
}

std::string_view FieldReader::take(std::string_view name, FieldType type, std::size_t count, std::size_t size)
{
    const auto it = fields_.find(name);
    if (it == fields_.end()) throw CheckpointError("checkpoint field '" + std::string(name) + "' is missing");
    Field& f = it->second;
    if (f.type != type)
        throw CheckpointError("checkpoint field '" + std::string(name) + "' is " + type_name(f.type) +
                              ", not " + type_name(type));
    if (size != static_cast<std::size_t>(-1) && f.count != count)
        throw CheckpointError("checkpoint field '" + std::string(name) + "' holds " +
                              std::to_string(f.count) + " values, not " + std::to_string(count));
    f.taken = true;
    return f.data;
}

void FieldReader::f64(std::string_view name, double* v, std::size_t n)
{
    const auto d = take(name, FieldType::F64, n, 8);
    std::memcpy(v, d.data(), n * sizeof(double));
}
template <class T>
T FieldReader::one(std::string_view name, FieldType type)
{
    return get<T>(take(name, type, 1, sizeof(T)), 0);
}
std::int64_t FieldReader::i64(std::string_view name)
{
    return one<std::int64_t>(name, FieldType::I64);
}
std::uint64_t FieldReader::u64(std::string_view name)
{
    return one<std::uint64_t>(name, FieldType::U64);
}
std::int32_t FieldReader::i32(std::string_view name)
{
    return one<std::int32_t>(name, FieldType::I32);
}
std::uint32_t FieldReader::u32(std::string_view name)
{
    return one<std::uint32_t>(name, FieldType::U32);
}
bool FieldReader::flag(std::string_view name)
{
    const auto v = one<std::uint8_t>(name, FieldType::Flag);
    if (v > 1) throw CheckpointError("checkpoint field '" + std::string(name) + "' is not 0 or 1");
    return v == 1;
}
std::string FieldReader::text(std::string_view name)
{
    return std::string(take(name, FieldType::Text, 0, static_cast<std::size_t>(-1)));
}

std::int64_t FieldReader::i64_in(std::string_view name, std::int64_t lo, std::int64_t hi)
{
    const std::int64_t v = i64(name);
    if (v < lo || v > hi)
        throw CheckpointError("checkpoint field '" + std::string(name) +
                              "' is out of range: " + std::to_string(v));
    return v;
}
std::int32_t FieldReader::i32_in(std::string_view name, std::int32_t lo, std::int32_t hi)
{
    const std::int32_t v = i32(name);
    if (v < lo || v > hi)
        throw CheckpointError("checkpoint field '" + std::string(name) +
                              "' is out of range: " + std::to_string(v));
    return v;
}

void FieldReader::finish() const
{
    for (const auto& [name, f] : fields_)
        if (!f.taken) throw CheckpointError("checkpoint field '" + name + "' is unknown to this program");
}

}  // namespace orbivex
