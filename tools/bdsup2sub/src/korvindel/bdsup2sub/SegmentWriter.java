package korvindel.bdsup2sub;

import java.io.IOException;
import java.io.OutputStream;

/** Writes segments in the .sup layout: "PG", PTS, DTS, type, payload size, payload. */
final class SegmentWriter {
  private static final int MAX_PAYLOAD = 65535;
  private final OutputStream out;
  private final byte[] header = new byte[13];

  SegmentWriter(OutputStream out) { this.out = out; }

  void write(int type, long pts90k, long dts90k, byte[] payload) throws IOException {
    write(type, pts90k, dts90k, payload, 0, payload.length);
  }

  void write(int type, long pts90k, long dts90k, byte[] payload, int from, int count)
      throws IOException {
    header[0] = 'P';
    header[1] = 'G';
    put32(2, pts90k);
    put32(6, dts90k);
    header[10] = (byte) type;
    header[11] = (byte) (count >> 8);
    header[12] = (byte) count;
    out.write(header);
    out.write(payload, from, count);
  }

  /** An object as one or more fragments; the first carries the data length and the size. */
  void writeObject(int id, int version, int width, int height, byte[] rle, long pts90k, long dts90k)
      throws IOException {
    int offset = 0;
    boolean first = true;
    while (first || offset < rle.length) {
      final int room = first ? MAX_PAYLOAD - 11 : MAX_PAYLOAD - 4;
      final int take = Math.min(room, rle.length - offset);
      final boolean last = offset + take == rle.length;
      ByteSink body = new ByteSink();
      body.u16(id);
      body.u8(version);
      body.u8((first ? 0x80 : 0) | (last ? 0x40 : 0));
      if (first) {
        body.u24(rle.length + 4);
        body.u16(width);
        body.u16(height);
      }
      body.write(rle, offset, take);
      write(Segment.OBJECT, pts90k, dts90k, body.toArray());
      offset += take;
      first = false;
    }
  }

  private void put32(int at, long v) {
    header[at] = (byte) (v >> 24);
    header[at + 1] = (byte) (v >> 16);
    header[at + 2] = (byte) (v >> 8);
    header[at + 3] = (byte) v;
  }
}
