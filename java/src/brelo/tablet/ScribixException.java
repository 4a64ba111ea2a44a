package brelo.tablet;

/** A tablet operation that failed: the context could not be opened, or none is open. */
public class ScribixException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The native library throws it with this constructor. */
    public ScribixException(String message) {
        super(message);
    }
}
