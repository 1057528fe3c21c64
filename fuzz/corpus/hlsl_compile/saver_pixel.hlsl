// ps_2_0 PS_SimpleShader
// Iterates the quadratic map four times and looks the palette up with the logarithm.
sampler2D psAlbedo : register(s0);
float4 cx1;
float2 cx2;
float4 cy1;
float2 cy2;

struct PS_INPUT
{
    float4 color : COLOR0;
    float2 texCoord : TEXCOORD0;
};

struct PS_OUTPUT
{
    float4 color : COLOR0;
};

PS_OUTPUT PS_SimpleShader(PS_INPUT input)
{
    PS_OUTPUT output = (PS_OUTPUT)0;
    float2 newCoord = input.texCoord;
    float4 v;

    v = float4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = float2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));

    v = float4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = float2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));

    v = float4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = float2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));

    v = float4(1.0, newCoord.x * newCoord.x, newCoord.y * newCoord.y, newCoord.x * newCoord.y);
    newCoord = float2(dot(v, cx1) + dot(newCoord, cx2), dot(v, cy1) + dot(newCoord, cy2));

    newCoord = float2(log(newCoord.x), log(newCoord.y));
    output.color = tex2D(psAlbedo, 0.07 * newCoord);
    return output;
}