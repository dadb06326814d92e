package korvindel.bdsup2sub;

/**
 * Maps filtered premultiplied colours back to palette indices: the nearest among the entries
 * of the caption's palette (those it defines and those the caption uses), so the palette itself
 * stays unchanged. The blends an anti-aliased caption's palette holds serve the scaled edges.
 */
final class Quantiser {
  private final int[] candidates;
  private final float[] colour;
  private final int transparent;
  private final QuantCache cache;

  Quantiser(boolean[] used, float[] colour, Palette palette, QuantCache cache) {
    int n = 0;
    for (int i = 0; i < 256; ++i) {
      if (used[i] || palette.defined[i]) ++n;
    }
    candidates = new int[n];
    n = 0;
    for (int i = 0; i < 256; ++i) {
      if (used[i] || palette.defined[i]) candidates[n++] = i;
    }
    this.colour = colour;
    this.cache = cache;
    transparent = transparentIndex(palette);
    // Captions of one film mostly share a palette: answers stay valid while the candidates do.
    long signature = transparent;
    for (int i : candidates) {
      signature = signature * 31 + i;
      for (int c = 0; c < 4; ++c)
        signature = signature * 31 + Float.floatToIntBits(colour[i * 4 + c]);
    }
    cache.validFor(signature);
  }

  private int transparentIndex(Palette palette) {
    for (int i : candidates) {
      if (palette.alpha[i] == 0) return i;
    }
    for (int i = 0; i < 256; ++i) {
      if (palette.alpha[i] == 0) return i;
    }
    return search(0f, 0f, 0f, 0f);
  }

  int nearest(float y, float cb, float cr, float a) {
    if (a < 0.5f) return transparent;
    final int key =
        (clamp(y + 16f) << 24) | (clamp(cb + 128f) << 16) | (clamp(cr + 128f) << 8) | clamp(a);
    int found = cache.get(key);
    if (found >= 0) return found;
    found = search(y, cb, cr, Math.min(a, 255f));
    cache.put(key, found);
    return found;
  }

  private int search(float y, float cb, float cr, float a) {
    int best = transparent;
    float bestDistance = Float.MAX_VALUE;
    for (int i : candidates) {
      final float dy = colour[i * 4] - y;
      final float db = colour[i * 4 + 1] - cb;
      final float dr = colour[i * 4 + 2] - cr;
      final float da = colour[i * 4 + 3] - a;
      final float d = dy * dy + db * db + dr * dr + da * da;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return best;
  }

  private static int clamp(float v) {
    final int i = Math.round(v);
    return i < 0 ? 0 : (i > 255 ? 255 : i);
  }
}
