// vs_2_0 VS_SimpleShader
// Pass-through vertex program: the quad's positions are already in clip space.
struct VS_INPUT
{
    float3 position : POSITION;
    float2 texCoord : TEXCOORD0;
};

struct VS_OUTPUT
{
    float4 position : POSITION;
    float2 texCoord : TEXCOORD0;
};

VS_OUTPUT VS_SimpleShader(VS_INPUT input)
{
    VS_OUTPUT output = (VS_OUTPUT)0;
    output.position = float4(input.position, 1.0);
    output.texCoord = input.texCoord;
    return output;
}