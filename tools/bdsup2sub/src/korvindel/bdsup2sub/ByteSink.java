package korvindel.bdsup2sub;

import java.util.Arrays;

/** Collects big-endian fields of a payload. */
final class ByteSink {
  private byte[] bytes;
  private int size;

  ByteSink() { this(64); }

  ByteSink(int capacity) { bytes = new byte[Math.max(16, capacity)]; }

  void u8(int v) {
    if (size == bytes.length) bytes = Arrays.copyOf(bytes, bytes.length * 2);
    bytes[size++] = (byte) v;
  }

  void u16(int v) {
    u8(v >> 8);
    u8(v);
  }

  void u24(int v) {
    u8(v >> 16);
    u16(v);
  }

  void u32(long v) {
    u16((int) (v >> 16));
    u16((int) v);
  }

  void write(byte[] data, int from, int count) {
    if (size + count > bytes.length)
      bytes = Arrays.copyOf(bytes, Math.max(bytes.length * 2, size + count));
    System.arraycopy(data, from, bytes, size, count);
    size += count;
  }

  int size() { return size; }

  byte[] toArray() { return Arrays.copyOf(bytes, size); }
}
