// SPDX-License-Identifier: MIT
// The CRT look of CrtLook.h on the graphics processor, in GLSL ES 3.00 for the window (an
// OpenGL ES 3 or OpenGL 3.3 context) and the page (WebGL2). One source of nine fragment
// shaders, chosen by the line the host puts before it (#define LINEAR, ALONG, CELLS,
// GLOW_ACROSS, GLOW_DOWN, WEIGHTS, BEAM, or SOLID and IMAGE for what it draws beside and over
// the picture) after its #version; the vertex shader (VERTEX) draws one triangle over the target.
// Every pass writes linear light into a half-float target; the last one the picture in sRGB.
// Rows are counted as they lie in memory, the picture's top row first.

#ifdef VERTEX
void main() {
  // Three corners that cover the whole target: (-1,-1), (3,-1), (-1,3).
  vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(corner, 0.0, 1.0);
}
#else

precision highp float;
precision highp int;

uniform highp sampler2D uInput;  // the pass's input: the source picture, or an earlier pass
uniform ivec2 uSource;           // the source picture: width, height
uniform ivec3 uOutput;           // the 4:3 picture drawn: w, h, and the mode's beam lines
uniform ivec3 uPlace;            // where it lies in the target: left, bottom, and the target's flip
uniform float uRise;             // a, source pixels
uniform vec2 uSpots;             // sd, sw: beam lines
uniform vec2 uGlowSpread;        // the glow's deviations, in its cells of 2 x 2 source pixels
uniform vec2 uMask;              // m, n: the colours' and the shadow mask's rows' depths
uniform int uMaskDot;            // P: a dot's output pixels
uniform int uSnap;               // dim spots on their output rows' middles
uniform float uHalation;         // the share of light the glow spreads
uniform float uReach;            // deviations of the wide spot summed on each side
uniform highp sampler2D uGlow;   // BEAM: the blurred source
uniform highp sampler2D uWeights;  // BEAM: WEIGHTS' output
uniform int uTaps;               // source rows that reach an output row, at most

out vec4 colour;

vec3 Linear(vec3 c) {
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

vec3 Encoded(vec3 x) {
  return mix(12.92 * x, 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), x));
}

// The antiderivative of the ramp smoothstep(-a, a, t) that a step of the signal becomes.
float RampIntegral(float t, float a) {
  if (t <= -a) return 0.0;
  if (t >= a) return t;
  float s = (t + a) / (2.0 * a);
  return 2.0 * a * (s * s * s - s * s * s * s / 2.0);
}

// The normal distribution function, through erfc to within 1.2e-7 of it.
float NormalCdf(float x) {
  float z = abs(x) / sqrt(2.0);
  float t = 1.0 / (1.0 + 0.5 * z);
  float r = t * exp(-z * z - 1.26551223 +
                    t * (1.00002368 +
                         t * (0.37409196 +
                              t * (0.09678418 +
                                   t * (-0.18628806 +
                                        t * (0.27886807 +
                                             t * (-1.13520398 + t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
  return x >= 0.0 ? 1.0 - 0.5 * r : 0.5 * r;
}

// The glow's cells: 2 x 2 source pixels each, a last odd column or row in cells of its own.
ivec2 Cells() { return (uSource + 1) / 2; }

// A Gaussian's taps of deviation sigma, out to 3 sigma, each of the sum.
float Tap(int i, float sigma) { return exp(-0.5 * float(i * i) / (sigma * sigma)); }
int Radius(float sigma) { return max(1, int(ceil(3.0 * sigma))); }

#ifdef LINEAR
// The source picture in linear light: W × H.
void main() { colour = vec4(Linear(texelFetch(uInput, ivec2(gl_FragCoord.xy), 0).rgb), 1.0); }
#endif

#ifdef ALONG
// Each source row (LINEAR's) ramped along the line and averaged over each output column: w × H.
void main() {
  int x = int(gl_FragCoord.x), r = int(gl_FragCoord.y);
  float width = float(uSource.x), w = float(uOutput.x);
  float t0 = float(x) * width / w, t1 = float(x + 1) * width / w, a = uRise;
  int first = max(0, int(floor(t0 - 1.0 - a))), last = min(uSource.x - 1, int(floor(t1 + a)));
  vec3 s = vec3(0.0);
  for (int p = first; p <= last; ++p) {
    float q = float(p);
    float wt = (RampIntegral(t1 - q, a) - RampIntegral(t0 - q, a) - RampIntegral(t1 - q - 1.0, a) +
                RampIntegral(t0 - q - 1.0, a)) / (t1 - t0);
    s += wt * texelFetch(uInput, ivec2(p, r), 0).rgb;
  }
  colour = vec4(s, 1.0);
}
#endif

#ifdef CELLS
// The mean of each cell's source pixels (LINEAR's): ceil(W/2) × ceil(H/2).
void main() {
  ivec2 c = ivec2(gl_FragCoord.xy) * 2;
  ivec2 far = min(c + 1, uSource - 1);
  vec3 sum = texelFetch(uInput, c, 0).rgb + texelFetch(uInput, ivec2(far.x, c.y), 0).rgb +
             texelFetch(uInput, ivec2(c.x, far.y), 0).rgb + texelFetch(uInput, far, 0).rgb;
  colour = vec4(sum / 4.0, 1.0);
}
#endif

#ifdef GLOW_ACROSS
// The cells blurred across, black beyond the edges.
void main() {
  int x = int(gl_FragCoord.x), y = int(gl_FragCoord.y), radius = Radius(uGlowSpread.x);
  float sum = 0.0;
  vec3 g = vec3(0.0);
  for (int k = -radius; k <= radius; ++k) {
    float wk = Tap(k, uGlowSpread.x);
    sum += wk;
    if (x + k >= 0 && x + k < Cells().x) g += wk * texelFetch(uInput, ivec2(x + k, y), 0).rgb;
  }
  colour = vec4(g / sum, 1.0);
}
#endif

#ifdef GLOW_DOWN
// And down.
void main() {
  int x = int(gl_FragCoord.x), y = int(gl_FragCoord.y), radius = Radius(uGlowSpread.y);
  float sum = 0.0;
  vec3 g = vec3(0.0);
  for (int k = -radius; k <= radius; ++k) {
    float wk = Tap(k, uGlowSpread.y);
    sum += wk;
    if (y + k >= 0 && y + k < Cells().y) g += wk * texelFetch(uInput, ivec2(x, y + k), 0).rgb;
  }
  colour = vec4(g / sum, 1.0);
}
#endif

// An output row's footprint in beam lines, and the lines whose spots reach it.
struct Footprint {
  float u0, u1;
  int i0, i1;
};
Footprint Lines(int y) {
  float lines = float(uOutput.z), h = float(uOutput.y);
  Footprint f;
  f.u0 = float(y) * lines / h;
  f.u1 = float(y + 1) * lines / h;
  float reach = uReach * uSpots.y;
  f.i0 = max(0, int(floor(f.u0 - reach)));
  f.i1 = min(uOutput.z - 1, int(ceil(f.u1 + reach)));
  return f;
}

// Beam line i's source row.
int RowOf(int i) { return (i * uSource.y) / uOutput.z; }

// Line i's narrow spot's centre: on the middle of the output row its own centre falls in.
float DimCentre(int i) {
  float c = float(i) + 0.5;
  if (uSnap == 0) return c;
  float r = float(uOutput.y) / float(uOutput.z);
  return (floor(c * r) + 0.5) / r;
}

#ifdef WEIGHTS
// Per output row and tap k (its first source row and k after it): the two profiles of that
// row's beam lines averaged over the footprint, n(sd) and n(sw) - n(sd), summed: uTaps × h.
void main() {
  int k = int(gl_FragCoord.x), y = int(gl_FragCoord.y);
  Footprint f = Lines(y);
  int row = RowOf(f.i0) + k;
  float dim = 0.0, grow = 0.0;
  for (int i = f.i0; i <= f.i1; ++i) {
    if (RowOf(i) != row) continue;
    // The narrow spot fills its line's room: as much wider and as much more light.
    float c = float(i) + 0.5, cd = DimCentre(i), room = (DimCentre(i + 1) - DimCentre(i - 1)) / 2.0;
    float sd = uSpots.x * room;
    float d = room * (NormalCdf((f.u1 - cd) / sd) - NormalCdf((f.u0 - cd) / sd)) / (f.u1 - f.u0);
    float b = (NormalCdf((f.u1 - c) / uSpots.y) - NormalCdf((f.u0 - c) / uSpots.y)) / (f.u1 - f.u0);
    dim += d;
    grow += b - d;
  }
  colour = vec4(dim, grow, 0.0, 1.0);
}
#endif

#ifdef BEAM
// Bilinear between cell centres, clamped to the first and the last: the first cell of the two
// and the share of the next, for output pixel i of `to` over `pixels` source pixels in `from`
// cells.
vec2 Between(int i, int from, int pixels, int to) {
  float c = clamp((float(i) + 0.5) * float(pixels) / float(to) / 2.0 - 0.5, 0.0, float(from - 1));
  float f = min(floor(c), float(max(0, from - 2)));
  return vec2(f, from > 1 ? c - f : 0.0);
}

// The output: the beam lines' spots over each pixel's footprint, the glow, the mask, sRGB.
void main() {
  int x = int(gl_FragCoord.x) - uPlace.x;
  int flipped = int(gl_FragCoord.y) - uPlace.y;
  int y = uPlace.z != 0 ? uOutput.y - 1 - flipped : flipped;
  int first = RowOf(Lines(y).i0);
  vec3 v = vec3(0.0);
  for (int k = 0; k < uTaps && first + k < uSource.y; ++k) {
    vec2 weight = texelFetch(uWeights, ivec2(k, y), 0).xy;
    vec3 s = texelFetch(uInput, ivec2(x, first + k), 0).rgb;
    v += s * (weight.x + s * weight.y);
  }
  ivec2 cells = Cells();
  vec2 gx = Between(x, cells.x, uSource.x, uOutput.x), gy = Between(y, cells.y, uSource.y, uOutput.y);
  int cx = int(gx.x), cy = int(gy.x);
  int nx = min(cx + 1, cells.x - 1), ny = min(cy + 1, cells.y - 1);
  vec3 ga = mix(texelFetch(uGlow, ivec2(cx, cy), 0).rgb, texelFetch(uGlow, ivec2(nx, cy), 0).rgb, gx.y);
  vec3 gb = mix(texelFetch(uGlow, ivec2(cx, ny), 0).rgb, texelFetch(uGlow, ivec2(nx, ny), 0).rgb, gx.y);
  vec3 g = mix(ga, gb, gy.y);
  vec3 lit = clamp((1.0 - uHalation) * v + uHalation * g, 0.0, 1.0);
  // The mask: the column's lead colour, and for a shadow mask its dot row's light, never
  // brighter than full.
  int lead = (x / uMaskDot) % 3;
  float rows = 1.0 + uMask.y * (((x / (3 * uMaskDot)) + (y / uMaskDot)) % 2 == 0 ? 1.0 : -1.0);
  vec3 m = (1.0 + uMask.x * vec3(lead == 0 ? 2.0 : -1.0, lead == 1 ? 2.0 : -1.0, lead == 2 ? 2.0 : -1.0)) * rows - 1.0;
  float most = (1.0 + 2.0 * uMask.x) * (1.0 + uMask.y) - 1.0;
  float reach = most > 0.0 ? 1.0 / most : 0.0;
  colour = vec4(Encoded(lit + m * min(lit, (1.0 - lit) * reach)), 1.0);
}
#endif

#ifdef SOLID
// One colour, for what the host draws over the picture.
uniform vec4 uColour;
void main() { colour = uColour; }
#endif

#ifdef IMAGE
// An image of the host's (uSource: its width and height, its top row first) pixel for pixel
// where it lies in the target (uPlace: left, bottom).
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - uPlace.xy;
  colour = vec4(texelFetch(uInput, ivec2(p.x, uSource.y - 1 - p.y), 0).rgb, 1.0);
}
#endif

#endif
