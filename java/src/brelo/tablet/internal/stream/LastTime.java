package brelo.tablet.internal.stream;

/** When something last happened, if it has yet, in nanoseconds of the stream's clock. */
final class LastTime {
    private boolean happened;
    private long at;

    void set(long now) {
        happened = true;
        at = now;
    }

    /** Whether it has not happened yet, or happened at least {@code nanos} before {@code now}. */
    boolean notWithin(long nanos, long now) {
        return !happened || now - at >= nanos;
    }
}
