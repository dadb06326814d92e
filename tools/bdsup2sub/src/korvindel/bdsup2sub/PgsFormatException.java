package korvindel.bdsup2sub;

/** A damaged or unusable PGS stream: what is wrong and the byte offset where it was found. */
final class PgsFormatException extends Exception {
  private static final long serialVersionUID = 1L;

  PgsFormatException(long offset, String what) {
    super("damaged PGS stream at byte " + offset + ": " + what);
  }
}
