// D3DXCompileShader on arbitrary source. An input may begin with a comment line naming the
// target and the entry point ("// ps_2_0 PS_SimpleShader"); without one it is compiled for
// vs_2_0 with the entry point "main". Whatever the source, the compiler either gives
// bytecode that the validator accepts for the asked target with a readable constant table,
// or fails with error text; it never crashes, hangs or throws.
#include <d3dx9.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "platform/bytecode/sm2_reader.h"
#include "platform/bytecode/sm2_validator.h"

namespace {

struct Request {
    std::string profile = "vs_2_0";
    std::string entry = "main";
};

Request RequestOf(std::string_view source) {
    Request request;
    const std::string_view prefix = "// ";
    if (source.substr(0, prefix.size()) != prefix) return request;
    const std::string_view line =
        source.substr(prefix.size(), source.find_first_of("\r\n") - prefix.size());
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return request;
    const std::string_view profile = line.substr(0, space);
    if (profile != "vs_2_0" && profile != "ps_2_0") return request;
    request.profile = profile;
    request.entry = line.substr(space + 1);
    return request;
}

void CheckBytecode(ID3DXBuffer* code, const Request& request) {
    const size_t bytes = code->GetBufferSize();
    if (bytes == 0 || bytes % 4 != 0) FuzzFailure("bytecode is not a whole number of tokens");
    std::span<const uint32_t> tokens(static_cast<const uint32_t*>(code->GetBufferPointer()),
                                     bytes / 4);
    sm2::ShaderCode decoded;
    std::string error;
    if (!sm2::ReadShader(tokens, decoded, error) || !sm2::ValidateShader(decoded, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        FuzzFailure("compiled bytecode does not validate");
    }
    if (sm2::IsPixelShader(decoded) != (request.profile == "ps_2_0"))
        FuzzFailure("bytecode of the wrong target");
}

void CheckConstantTable(ID3DXConstantTable* table) {
    if (!table) FuzzFailure("no constant table after a successful compile");
    D3DXCONSTANTTABLE_DESC desc{};
    if (FAILED(table->GetDesc(&desc))) FuzzFailure("constant table without a description");
    for (UINT i = 0; i < desc.Constants; ++i) {
        D3DXHANDLE constant = table->GetConstant(nullptr, i);
        if (!constant) FuzzFailure("a counted constant has no handle");
        D3DXCONSTANT_DESC constantDesc{};
        UINT count = 1;
        if (FAILED(table->GetConstantDesc(constant, &constantDesc, &count)))
            FuzzFailure("constant without a description");
        table->GetSamplerIndex(constant);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const Request request = RequestOf(source);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    // The compiler must not read past the length it is given, even without a terminator.
    const HRESULT hr = D3DXCompileShader(size ? source.data() : "", static_cast<UINT>(size),
                                         nullptr, nullptr, request.entry.c_str(),
                                         request.profile.c_str(), 0, &code, &errors, &table);
    if (hr == D3D_OK) {
        if (!code || errors) FuzzFailure("success without bytecode, or with errors");
        CheckBytecode(code, request);
        CheckConstantTable(table);
    } else if (hr == E_FAIL) {
        if (code || table) FuzzFailure("failure that still hands out objects");
        if (!errors || errors->GetBufferSize() < 2) FuzzFailure("failure without error text");
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        if (text[errors->GetBufferSize() - 1] != '\0')
            FuzzFailure("error text not zero-terminated");
    } else {
        FuzzFailure("unexpected result code");
    }
    if (code) code->Release();
    if (errors) errors->Release();
    if (table) table->Release();
    return 0;
}
