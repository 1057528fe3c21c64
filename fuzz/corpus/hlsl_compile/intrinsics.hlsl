// ps_2_0 main
sampler2D image : register(s1);
static const float k = 3;
float4 tint = float4(1, 2, 3, 4);
float4 main(float2 uv : TEXCOORD0) : COLOR {
    float4 r = float4(log(uv.x), log2(uv.y), exp(uv.x), exp2(uv.y));
    r += float4(abs(uv.x), frac(uv.y), min(uv.x, uv.y), max(uv.x, uv.y));
    r += float4(sqrt(uv.x), rsqrt(uv.y), pow(uv.x, 0.5), pow(uv.y, 2));
    r += float4(saturate(uv.x), lerp(2, 4, uv.y), dot(uv, uv), dot(float3(uv, 1), float3(1, 1, 1)));
    return r * tint * k + tex2D(image, uv * 0.07);
}
