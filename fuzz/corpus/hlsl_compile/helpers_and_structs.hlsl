// ps_2_0 main
struct S { float2 a; float b; };
float sq(float x) { return x * x; }
void split(float2 v, out float a, out float b) { a = v.x + 1; b = v.y - 1; }
float4 main(float2 uv : TEXCOORD0) : COLOR {
    S s = (S)0; s.a = uv; s.b = s.a.x + s.a.y;
    float a, b; split(uv, a, b);
    float4 c = 0; c.zx = uv; c.yw = uv.yx * 2;
    return float4(sq(s.b), a, b, 1) + c.wzyx;
}
