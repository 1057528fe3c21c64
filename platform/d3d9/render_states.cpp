// Render-state defaults of a new device, as Direct3D 9 documents them.
#include <bit>
#include <initializer_list>

#include "platform/d3d9/device.h"

namespace d3d9 {

namespace {

// Holds the default of each listed render state and answers which numbers are render states at
// all. One table serves both: DefaultRenderStates copies it into a state array and IsRenderState
// searches it, so a state added to the table becomes known to both. The array holds raw DWORDs; a
// float state holds the bit pattern of its float, which FloatBits yields without converting the
// number (1.0f becomes 0x3F800000, not 1).
DWORD FloatBits(float value) {
    return std::bit_cast<DWORD>(value);
}

// Every render state of Direct3D 9 with its default (ZENABLE set separately).
struct StateDefault {
    D3DRENDERSTATETYPE state;
    // For a state whose default is a float other than zero the table has 0, and
    // DefaultRenderStates writes the real value afterwards.
    DWORD value;
};

const std::initializer_list<StateDefault>& Defaults() {
    // Built on the first call and kept to the end of the program, so the returned reference stays
    // good. A static initializer_list keeps its array as long as itself.
    static const std::initializer_list<StateDefault> defaults = {
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
        {D3DRS_FOGSTART, 0},
        {D3DRS_FOGEND, 0},
        {D3DRS_FOGDENSITY, 0},
        {D3DRS_RANGEFOGENABLE, FALSE},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILREF, 0},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_WRAP0, 0},
        {D3DRS_WRAP1, 0},
        {D3DRS_WRAP2, 0},
        {D3DRS_WRAP3, 0},
        {D3DRS_WRAP4, 0},
        {D3DRS_WRAP5, 0},
        {D3DRS_WRAP6, 0},
        {D3DRS_WRAP7, 0},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_AMBIENT, 0},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_LOCALVIEWER, TRUE},
        {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_VERTEXBLEND, 0},
        {D3DRS_CLIPPLANEENABLE, 0},
        {D3DRS_POINTSIZE, 0},
        {D3DRS_POINTSIZE_MIN, 0},
        {D3DRS_POINTSPRITEENABLE, FALSE},
        {D3DRS_POINTSCALEENABLE, FALSE},
        {D3DRS_POINTSCALE_A, 0},
        {D3DRS_POINTSCALE_B, 0},
        {D3DRS_POINTSCALE_C, 0},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
        {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
        {D3DRS_DEBUGMONITORTOKEN, 0},
        {D3DRS_POINTSIZE_MAX, 0},
        {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
        {D3DRS_COLORWRITEENABLE, 0x0000000F},
        {D3DRS_TWEENFACTOR, 0},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
        {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
        {D3DRS_SCISSORTESTENABLE, FALSE},
        {D3DRS_SLOPESCALEDEPTHBIAS, 0},
        {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
        {D3DRS_MINTESSELLATIONLEVEL, 0},
        {D3DRS_MAXTESSELLATIONLEVEL, 0},
        {D3DRS_ADAPTIVETESS_X, 0},
        {D3DRS_ADAPTIVETESS_Y, 0},
        {D3DRS_ADAPTIVETESS_Z, 0},
        {D3DRS_ADAPTIVETESS_W, 0},
        {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
        {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
        {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
        {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_COLORWRITEENABLE1, 0x0000000F},
        {D3DRS_COLORWRITEENABLE2, 0x0000000F},
        {D3DRS_COLORWRITEENABLE3, 0x0000000F},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
        {D3DRS_SRGBWRITEENABLE, 0},
        {D3DRS_DEPTHBIAS, 0},
        {D3DRS_WRAP8, 0},
        {D3DRS_WRAP9, 0},
        {D3DRS_WRAP10, 0},
        {D3DRS_WRAP11, 0},
        {D3DRS_WRAP12, 0},
        {D3DRS_WRAP13, 0},
        {D3DRS_WRAP14, 0},
        {D3DRS_WRAP15, 0},
        {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    };
    return defaults;
}

}  // namespace

void DefaultRenderStates(std::array<DWORD, kRenderStates>& states, bool autoDepthStencil) {
    // Numbers without an entry in the table stay 0, so the array has no unset slots.
    states.fill(0);
    // The state number is the index, so the array must be longer than the highest state in the
    // table.
    for (const StateDefault& d : Defaults()) states[d.state] = d.value;
    // The float-valued states.
    states[D3DRS_FOGEND] = FloatBits(1.0f);
    states[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    states[D3DRS_POINTSIZE] = FloatBits(1.0f);
    states[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    states[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    states[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    states[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
    states[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    states[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    // The one default that depends on the caller: depth testing starts on only with an automatic
    // depth-stencil surface.
    states[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
}

// Goes by the table and not by a state array, where an unused number and a state set to 0 look
// alike. State numbers have gaps: 7 (D3DRS_ZENABLE) is found, 10 is not. The search is linear,
// over about a hundred entries.
bool IsRenderState(DWORD state) {
    for (const StateDefault& d : Defaults())
        if (static_cast<DWORD>(d.state) == state) return true;
    return false;
}

}  // namespace d3d9
