package korvindel.bdsup2sub;

import java.util.concurrent.Future;

/**
 * One segment of a converted display set, ready to write, or an object whose run-length code a
 * worker thread is still making (its size is known in advance).
 */
final class Output {
  final int type;
  final long pts90k;
  final long dts90k;
  final byte[] payload;
  final Future<byte[]> objectRle;
  final int objectId;
  final int objectVersion;
  final int width;
  final int height;

  Output(Segment from, byte[] payload) {
    this.type = from.type;
    this.pts90k = from.pts90k;
    this.dts90k = from.dts90k;
    this.payload = payload;
    this.objectRle = null;
    this.objectId = 0;
    this.objectVersion = 0;
    this.width = 0;
    this.height = 0;
  }

  Output(Segment first, int id, int version, int width, int height, Future<byte[]> rle) {
    this.type = Segment.OBJECT;
    this.pts90k = first.pts90k;
    this.dts90k = first.dts90k;
    this.payload = null;
    this.objectRle = rle;
    this.objectId = id;
    this.objectVersion = version;
    this.width = width;
    this.height = height;
  }
}
