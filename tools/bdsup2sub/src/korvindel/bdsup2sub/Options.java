package korvindel.bdsup2sub;

/** The command line: `-T keep [-c N] [-r 720p|1080p] [-f FILTER] -o OUT IN`. */
final class Options {
  /** A command line that cannot be run, with the one line that says why. */
  static final class UsageException extends Exception {
    private static final long serialVersionUID = 1L;

    UsageException(String message) { super(message); }
  }

  static final String USAGE = String.join("\n",
      "BDSup2Sub: resizes or crops Blu-ray PGS subtitles (.sup) for a resized or cropped picture",
      "",
      "usage: java -jar BDSup2Sub.jar [-T keep] [-c N] [-r 720p|1080p [-f F]] -o OUT.sup IN.sup",
      "", "  -o OUT.sup   the file to write (written as OUT.sup.part, then renamed)",
      "  -T keep      keep the source frame rate and timing (the only choice)",
      "  -c N         crop N lines from the top and the bottom of the picture: captions move up",
      "               by N and stay inside the cropped picture",
      "  -r 720p      scale captions and positions to a 720-line picture (1080p: 1080 lines)",
      "  -f F         scaling filter: lanczos3 (default), bicubic, bilinear",
      "  -h, --help   this text", "",
      "Forced flags, times and palettes are kept. Exit codes: 0 done, 1 bad command line,",
      "2 unreadable or damaged input, 3 output not writable.", "");

  String input;
  String output;
  int cropLines;
  int targetHeight;
  Filter filter = Filter.LANCZOS3;
  boolean help;

  static Options parse(String[] args) throws UsageException {
    Options o = new Options();
    for (int i = 0; i < args.length; ++i) {
      final String a = args[i];
      switch (a) {
        case "-h":
        case "--help":
          o.help = true;
          return o;
        case "-o":
          o.output = value(args, ++i, a);
          break;
        case "-T": {
          final String rate = value(args, ++i, a);
          if (!rate.equalsIgnoreCase("keep")) {
            throw new UsageException("-T " + rate + " is not supported; only -T keep");
          }
          break;
        }
        case "-c": {
          final String n = value(args, ++i, a);
          try {
            o.cropLines = Integer.parseInt(n);
          } catch (NumberFormatException e) {
            o.cropLines = -1;
          }
          if (o.cropLines < 0 || o.cropLines > 1000) {
            throw new UsageException("-c needs a number of lines from 0 to 1000, not " + n);
          }
          break;
        }
        case "-r": {
          final String r = value(args, ++i, a);
          if (r.equalsIgnoreCase("720p")) {
            o.targetHeight = 720;
          } else if (r.equalsIgnoreCase("1080p")) {
            o.targetHeight = 1080;
          } else {
            throw new UsageException("-r " + r + " is not supported; use 720p or 1080p");
          }
          break;
        }
        case "-f": {
          final String f = value(args, ++i, a);
          o.filter = Filter.byName(f);
          if (o.filter == null) {
            throw new UsageException("unknown filter " + f + "; use lanczos3, bicubic or bilinear");
          }
          break;
        }
        default:
          if (a.startsWith("-") && a.length() > 1) throw new UsageException("unknown option " + a);
          if (o.input != null)
            throw new UsageException("more than one input: " + o.input + ", " + a);
          o.input = a;
      }
    }
    if (o.input == null) throw new UsageException("no input .sup given");
    if (o.output == null) throw new UsageException("no output given (-o OUT.sup)");
    return o;
  }

  private static String value(String[] args, int i, String option) throws UsageException {
    if (i >= args.length) throw new UsageException(option + " needs a value");
    return args[i];
  }
}
