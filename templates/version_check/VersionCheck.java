// The Java version check: exits with status 0 exactly when the runtime that
// runs it is Java 1.7 or 1.8 (a version text "1.7", "1.7.0_80", "1.8.0_392"),
// and 1 otherwise. It is compiled for Java 7, so that every runtime it may
// accept can load it.
public final class VersionCheck {
  private VersionCheck() {}

  static boolean accepted(String version) {
    for (String release : new String[] {"1.7", "1.8"}) {
      if (version.equals(release) || version.startsWith(release + ".") || version.startsWith(release + "_"))
        return true;
    }
    return false;
  }

  public static void main(String[] args) {
    System.exit(accepted(System.getProperty("java.version", "")) ? 0 : 1);
  }
}
