package korvindel.bdsup2sub;

import java.util.Arrays;

/** An open-addressing map from a packed colour to the index chosen for it, per caption. */
final class QuantCache {
  private static final int SIZE = 1 << 14;
  private final int[] keys = new int[SIZE];
  private final short[] values = new short[SIZE]; // index + 1; 0 marks an empty slot
  private int count;
  private long signature;
  private boolean empty = true;

  /** Keeps the answers when they were found for the same candidates, else forgets them. */
  void validFor(long candidates) {
    if (!empty && candidates == signature) return;
    Arrays.fill(values, (short) 0);
    count = 0;
    signature = candidates;
    empty = false;
  }

  int get(int key) {
    int slot = hash(key);
    while (values[slot] != 0) {
      if (keys[slot] == key) return values[slot] - 1;
      slot = (slot + 1) & (SIZE - 1);
    }
    return -1;
  }

  void put(int key, int index) {
    if (count >= SIZE / 2) return; // full enough: further colours are searched each time
    int slot = hash(key);
    while (values[slot] != 0) slot = (slot + 1) & (SIZE - 1);
    keys[slot] = key;
    values[slot] = (short) (index + 1);
    ++count;
  }

  private static int hash(int key) {
    int h = key * 0x9E3779B1;
    return (h ^ (h >>> 15)) & (SIZE - 1);
  }
}
