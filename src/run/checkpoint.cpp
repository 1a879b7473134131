#include "run/checkpoint.h"

#include <cstring>
#include <type_traits>

namespace orbivex {

namespace {

constexpr char kMagic[8] = {'O', 'R', 'B', 'V', 'X', 'C', 'K', 'P'};
constexpr std::uint32_t kFormat = 2;
constexpr char kProgram[] = "orbivex " ORBIVEX_VERSION;

static_assert(std::is_trivially_copyable_v<RunSettings>);
static_assert(std::is_trivially_copyable_v<TripleState>);
static_assert(std::is_trivially_copyable_v<StepPredictor>);
static_assert(std::is_trivially_copyable_v<RunProgress>);

std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

template <class T>
void put(std::string& out, const T& v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    template <class T>
    T get()
    {
        T v;
        if (b_.size() - at_ < sizeof v) throw CheckpointError("the checkpoint is cut short");
        std::memcpy(&v, b_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    std::string_view take(std::size_t n)
    {
        if (b_.size() - at_ < n) throw CheckpointError("the checkpoint is cut short");
        const auto s = b_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::size_t at() const { return at_; }

private:
    std::string_view b_;
    std::size_t at_ = 0;
};

}  // namespace

std::string encode_checkpoint(const Checkpoint& c)
{
    std::string out(kMagic, sizeof kMagic);
    put(out, kFormat);
    put(out, static_cast<std::uint32_t>(sizeof kProgram - 1));
    out.append(kProgram, sizeof kProgram - 1);
    // The sizes of the blocks: a build whose layout differs is refused by them too.
    put(out, static_cast<std::uint32_t>(sizeof(RunSettings)));
    put(out, static_cast<std::uint32_t>(sizeof(TripleState)));
    put(out, c.simulation.settings);
    put(out, c.simulation.state);
    put(out, c.simulation.predictor);
    put(out, c.simulation.cfun_count);
    put(out, c.simulation.last_eta);
    put(out, c.simulation.passes);
    put(out, c.simulation.splitting);
    put(out, c.progress);
    for (const std::int64_t b : c.row_bytes) put(out, b);
    put(out, fnv1a(out));
    return out;
}

Checkpoint decode_checkpoint(std::string_view bytes)
{
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw CheckpointError("not an Orbivex checkpoint");
    if (bytes.size() < sizeof kMagic + 8) throw CheckpointError("the checkpoint is cut short");
    // The checksum covers everything before it: a cut or changed byte shows here.
    std::uint64_t sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - sizeof sum, sizeof sum);
    const std::string_view body = bytes.substr(0, bytes.size() - sizeof sum);
    Reader r(bytes);
    r.take(sizeof kMagic);
    const auto format = r.get<std::uint32_t>();
    if (format != kFormat)
        throw CheckpointError("checkpoint format " + std::to_string(format) + ", this program reads format " +
                              std::to_string(kFormat));
    const auto length = r.get<std::uint32_t>();
    if (length > 256) throw CheckpointError("the checkpoint is corrupt");
    const std::string program(r.take(length));
    if (fnv1a(body) != sum)
        throw CheckpointError("the checkpoint is corrupt (checksum mismatch) or cut short");
    if (program != kProgram)
        throw CheckpointError("the checkpoint was written by " + program + ", this is " + kProgram);
    if (r.get<std::uint32_t>() != sizeof(RunSettings) || r.get<std::uint32_t>() != sizeof(TripleState))
        throw CheckpointError("the checkpoint was written by a build with another layout");
    Checkpoint c;
    c.simulation.settings = r.get<RunSettings>();
    c.simulation.state = r.get<TripleState>();
    c.simulation.predictor = r.get<StepPredictor>();
    c.simulation.cfun_count = r.get<std::uint64_t>();
    c.simulation.last_eta = r.get<double>();
    c.simulation.passes = r.get<std::uint32_t>();
    c.simulation.splitting = r.get<SplittingMemory>();
    c.progress = r.get<RunProgress>();
    for (std::int64_t& b : c.row_bytes) b = r.get<std::int64_t>();
    if (r.at() != body.size()) throw CheckpointError("the checkpoint is corrupt (wrong length)");
    return c;
}

}  // namespace orbivex
