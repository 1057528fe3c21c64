/*
 * Converts constant tables to and from the dword block that a shader comment holds. Encoding
 * reserves the fixed-size records first, appends strings, type records and default values behind
 * them, and writes each record once its offsets are known. Decoding goes the other way through a
 * bounds-checked reader and gives up with a reason at the first offset that leaves the block.
 * Offsets in both directions count bytes from the header, that is, from just after the FOURCC.
 * FindConstantTable walks a whole token stream to the block and hands it to the decoder.
 */
#include "platform/bytecode/sm2_constant_table.h"

#include <cstring>

namespace sm2 {
namespace {

// A growing byte buffer addressed by offset. Reserve may reallocate the storage, so callers keep
// offsets instead of pointers and fill the reserved places later with Put.
class ByteBuilder {
  public:
    size_t Size() const { return bytes_.size(); }
    size_t Reserve(size_t n) {
        const size_t at = bytes_.size();
        bytes_.resize(at + n, 0);
        return at;
    }
    template <typename T>
    void Put(size_t at, const T& value) {
        // Copying bytes avoids any alignment demand on the offset. The range must have been
        // reserved before, because nothing is grown here.
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    uint32_t String(const std::string& s) {
        // Room for the text and its terminator, rounded up to whole dwords: "world" takes (5 + 1 +
        // 3) & ~3 = 8 bytes, "abc" takes 4. The terminator and padding are the zeros Reserve fills
        // in.
        const size_t at = Reserve((s.size() + 1 + 3) & ~size_t{3});
        std::memcpy(bytes_.data() + at, s.data(), s.size());
        return static_cast<uint32_t>(at);
    }
    std::vector<uint32_t> Words() const {
        // Rounds the byte count up to whole dwords, leaving zeros in an incomplete last one.
        std::vector<uint32_t> words((bytes_.size() + 3) / 4, 0);
        std::memcpy(words.data(), bytes_.data(), bytes_.size());
        return words;
    }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint32_t> EncodeConstantTable(const ConstantTable& table) {
    ByteBuilder b;
    // The header must be the first reservation, since the decoder reads it at offset 0. The info
    // records follow as one contiguous array, because the decoder finds record i by multiplying.
    const size_t header = b.Reserve(sizeof(ConstantTableHeader));
    const size_t infos = b.Reserve(sizeof(ConstantInfo) * table.constants.size());
    for (size_t i = 0; i < table.constants.size(); ++i) {
        const ConstantDescription& c = table.constants[i];
        ConstantInfo info{};
        info.nameOffset = b.String(c.name);
        info.registerSet = static_cast<uint16_t>(c.registerSet);
        info.registerIndex = c.registerIndex;
        info.registerCount = c.registerCount;
        const size_t type = b.Reserve(sizeof(TypeInfo));
        TypeInfo t{};
        t.parameterClass = static_cast<uint16_t>(c.parameterClass);
        t.parameterType = static_cast<uint16_t>(c.parameterType);
        t.rows = c.rows;
        t.columns = c.columns;
        t.elements = c.elements;
        b.Put(type, t);
        info.typeInfoOffset = static_cast<uint32_t>(type);
        // Without a default the offset keeps the 0 from its initialisation, which the decoder
        // reads as "none". No real value can sit at 0, where the header is. The decoder reads
        // registerCount * 4 floats back, so the vector has to have that length.
        if (!c.defaultValue.empty()) {
            const size_t value = b.Reserve(c.defaultValue.size() * sizeof(float));
            for (size_t k = 0; k < c.defaultValue.size(); ++k)
                b.Put(value + 4 * k, c.defaultValue[k]);
            info.defaultValueOffset = static_cast<uint32_t>(value);
        }
        b.Put(infos + i * sizeof(ConstantInfo), info);
    }
    ConstantTableHeader h{};
    h.size = sizeof(ConstantTableHeader);
    h.creatorOffset = b.String(table.creator);
    h.version = table.version;
    h.constantCount = static_cast<uint32_t>(table.constants.size());
    h.constantInfoOffset = static_cast<uint32_t>(infos);
    h.flags = table.flags;
    h.targetOffset = b.String(table.target);
    b.Put(header, h);
    // The FOURCC goes in front only now, so it is not counted in any offset.
    std::vector<uint32_t> data{kConstantTableFourCC};
    const auto words = b.Words();
    data.insert(data.end(), words.begin(), words.end());
    return data;
}

namespace {

// Bounds-checked reads from the table's bytes.
class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    template <typename T>
    bool Get(uint64_t at, T& out) const {
        // The first comparison keeps the subtraction from wrapping, and comparing the remaining
        // bytes with the size avoids an overflowing at + sizeof(T).
        if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) return false;
        std::memcpy(&out, bytes_.data() + at, sizeof(T));
        return true;
    }
    bool String(uint64_t at, std::string& out) const {
        if (at >= bytes_.size()) return false;
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + at);
        const size_t limit = bytes_.size() - at;
        // strnlen returns the limit itself when it meets no zero byte, which is how an
        // unterminated string is told from one that ends on the last byte.
        const size_t length = strnlen(start, limit);
        if (length == limit) return false;  // not terminated inside the table
        out.assign(start, length);
        return true;
    }
    size_t Size() const { return bytes_.size(); }

  private:
    std::span<const uint8_t> bytes_;
};

}  // namespace

std::optional<ConstantTable> DecodeConstantTable(std::span<const uint32_t> commentData,
                                                 std::string& error) {
    if (commentData.empty() || commentData[0] != kConstantTableFourCC) {
        error = "not a constant table";
        return std::nullopt;
    }
    const auto words = commentData.subspan(1);
    // Drops to bytes because the offsets are byte offsets; the view borrows commentData, while
    // everything returned is copied out of it.
    ByteReader r(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4));
    ConstantTableHeader h{};
    if (!r.Get(0, h) || h.size < sizeof(ConstantTableHeader)) {
        error = "constant table header is truncated";
        return std::nullopt;
    }
    ConstantTable table;
    table.version = h.version;
    table.flags = h.flags;
    if (!r.String(h.creatorOffset, table.creator) || !r.String(h.targetOffset, table.target)) {
        error = "constant table strings lie outside the table";
        return std::nullopt;
    }
    // Dividing the size cannot overflow as multiplying the count could. This bounds the loop
    // before it starts; each record is still checked when read, since the array may begin
    // anywhere.
    if (h.constantCount > r.Size() / sizeof(ConstantInfo)) {
        error = "constant table claims more constants than it holds";
        return std::nullopt;
    }
    for (uint32_t i = 0; i < h.constantCount; ++i) {
        ConstantInfo info{};
        TypeInfo t{};
        ConstantDescription c;
        // The sum is formed in 64 bits, so a large 32-bit offset cannot wrap round to a position
        // inside the table. The order matters too: the name and type offsets come from the record
        // read first.
        if (!r.Get(uint64_t{h.constantInfoOffset} + uint64_t{i} * sizeof(ConstantInfo), info) ||
            !r.String(info.nameOffset, c.name) || !r.Get(info.typeInfoOffset, t)) {
            error = "constant " + std::to_string(i) + " lies outside the table";
            return std::nullopt;
        }
        // Sampler is taken as the highest register set, so the cast below yields only values up to
        // it. Class and type are cast without such a check, and ConstantTypeName has fallbacks for
        // values it does not know.
        if (info.registerSet > static_cast<uint16_t>(RegisterSet::Sampler)) {
            error = "constant '" + c.name + "' has an unknown register set";
            return std::nullopt;
        }
        c.registerSet = static_cast<RegisterSet>(info.registerSet);
        c.registerIndex = info.registerIndex;
        c.registerCount = info.registerCount;
        c.parameterClass = static_cast<ParameterClass>(t.parameterClass);
        c.parameterType = static_cast<ParameterType>(t.parameterType);
        c.rows = t.rows;
        c.columns = t.columns;
        c.elements = t.elements;
        if (info.defaultValueOffset != 0) {
            // The table stores no length for a default; it follows from the register count, four
            // floats each. A 16-bit count keeps this to at most 65535 * 4 = 262140 floats.
            c.defaultValue.resize(size_t{info.registerCount} * 4);
            for (size_t k = 0; k < c.defaultValue.size(); ++k) {
                if (!r.Get(uint64_t{info.defaultValueOffset} + 4 * k, c.defaultValue[k])) {
                    error = "default value of '" + c.name + "' lies outside the table";
                    return std::nullopt;
                }
            }
        }
        table.constants.push_back(std::move(c));
    }
    return table;
}

std::optional<ConstantTable> FindConstantTable(std::span<const uint32_t> tokens,
                                               std::string& error) {
    if (tokens.empty()) {
        error = "empty token stream";
        return std::nullopt;
    }
    // Comments may sit anywhere between instructions; walk the stream by instruction lengths.
    size_t i = 1;
    // Index 0 holds the version token, hence the start at 1. A table behind the end token is not
    // found.
    while (i < tokens.size() && tokens[i] != kEndToken) {
        const uint32_t token = tokens[i];
        if (IsCommentToken(token)) {
            const size_t length = CommentLength(token);
            // i is below the size here, so the subtraction cannot wrap. A comment that overruns
            // the stream ends the search, and the caller gets the "no constant table" reason.
            if (length > tokens.size() - i - 1) break;
            const auto data = tokens.subspan(i + 1, length);
            // The first block with the FOURCC decides the result: if it fails to decode, its error
            // is returned and no later block is tried.
            if (!data.empty() && data[0] == kConstantTableFourCC)
                return DecodeConstantTable(data, error);
            i += 1 + length;
        } else {
            // May step past the end when the last instruction is cut short; the loop condition
            // then stops the walk.
            i += 1 + InstructionLength(token);
        }
    }
    error = "the shader has no constant table";
    return std::nullopt;
}

std::string ConstantTypeName(const ConstantDescription& c) {
    switch (c.parameterType) {
        case ParameterType::Sampler:
            return "sampler";
        case ParameterType::Sampler1D:
            return "sampler1D";
        case ParameterType::Sampler2D:
            return "sampler2D";
        case ParameterType::Sampler3D:
            return "sampler3D";
        case ParameterType::SamplerCube:
            return "samplerCUBE";
        case ParameterType::Bool:
        case ParameterType::Int:
        case ParameterType::Float: {
            const std::string base = c.parameterType == ParameterType::Float ? "float"
                                     : c.parameterType == ParameterType::Int ? "int"
                                                                             : "bool";
            switch (c.parameterClass) {
                case ParameterClass::Scalar:
                    return base;
                case ParameterClass::Vector:
                    return base + std::to_string(c.columns);
                // Only row-major matrices carry a prefix, as column-major is the HLSL default: 4
                // rows by 3 columns reads "row_major float4x3" or "float4x3".
                case ParameterClass::MatrixRows:
                    return "row_major " + base + std::to_string(c.rows) + "x" +
                           std::to_string(c.columns);
                case ParameterClass::MatrixColumns:
                    return base + std::to_string(c.rows) + "x" + std::to_string(c.columns);
                default:
                    return base;
            }
        }
        default:
            return "unknown";
    }
}

}  // namespace sm2
