package brelo.tablet;

/**
 * A tablet operation that failed. The native library throws it with one of two messages:
 *
 * <table class="striped">
 *   <caption>The messages</caption>
 *   <thead>
 *     <tr><th scope="col">Message</th><th scope="col">Thrown by</th><th scope="col">When</th></tr>
 *   </thead>
 *   <tbody>
 *     <tr><th scope="row">{@code Could not initialize tablet.}</th>
 *       <td>{@link Scribix#initializeTablet()}</td>
 *       <td>no usable context could be opened; none is open afterwards</td></tr>
 *     <tr><th scope="row">{@code Packet read error.}</th>
 *       <td>{@link Scribix#readPacket(int[])}</td>
 *       <td>no context is open</td></tr>
 *   </tbody>
 * </table>
 *
 * <p>It is unchecked: a program that cannot go on without a tablet lets it propagate, one
 * that can catches it around {@code initializeTablet} and carries on with the mouse.
 */
public class ScribixException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /**
     * Creates the exception; the native library finds this constructor by its signature
     * and calls it with one of the messages above.
     *
     * @param message what failed
     */
    public ScribixException(String message) {
        super(message);
    }
}
