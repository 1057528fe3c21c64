// vs_2_0 main
float4x4 world;
float4 a : register(c7);
float4 main(float4 p : POSITION) : POSITION {
    float4 q = mul(p, world) + mul(world, p) * a;
    return float4(dot(q.xy, q.zw), log(q.z), log2(-q.w), 1) + saturate(p * 2) / q.x;
}
