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
  private boolean hasLast;
  private int lastKey;
  private int lastIndex;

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
    final int ky = clamp(y + 16f);
    final int kb = clamp(cb + 128f);
    final int kr = clamp(cr + 128f);
    final int ka = clamp(a);
    final int key = (ky << 24) | (kb << 16) | (kr << 8) | ka;
    // Neighbours along a row are mostly the same colour: ask the cache only on a change.
    if (hasLast && key == lastKey) return lastIndex;
    int found = cache.get(key);
    if (found < 0) {
      // Searched for the rounded colour, so the answer depends on the key alone and the
      // output does not depend on which thread saw which colour first.
      found = search(ky - 16f, kb - 128f, kr - 128f, ka);
      cache.put(key, found);
    }
    hasLast = true;
    lastKey = key;
    lastIndex = found;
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
