package brelo.tablet.linuxtablet;

import brelo.tablet.Scribix;
import brelo.tablet.TabletPacket;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * A program on scribix.jar, driven one command a line on its standard input, each
 * answered with one line on its standard output, so that a test decides every call:
 *
 * <pre>
 * available    available true|false       Scribix.tabletAvailable()
 * initialize   initialized                Scribix.initializeTablet()
 * read         packet e0 e1 ... e7 | none Scribix.readPacket(packet)
 * close        closed                     Scribix.closeTablet()
 * quit         bye                        and the program ends
 * </pre>
 *
 * Any call that throws answers {@code threw <class>: <message>} instead. It uses only
 * the jar's public API, as any program would, and prints nothing else, so that whatever
 * else appears on its output was printed by someone else.
 */
public final class TabletScript {
    private TabletScript() {}

    public static void main(String[] args) throws IOException {
        BufferedReader commands =
                new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        PrintStream out = System.out;
        int[] packet = new int[TabletPacket.ARRAY_LENGTH];
        for (String command = commands.readLine(); command != null; command = commands.readLine()) {
            out.println(answer(command, packet));
            out.flush();
            if (command.equals("quit")) {
                return;
            }
        }
    }

    private static String answer(String command, int[] packet) {
        try {
            switch (command) {
                case "available":
                    return "available " + Scribix.tabletAvailable();
                case "initialize":
                    Scribix.initializeTablet();
                    return "initialized";
                case "read":
                    return Scribix.readPacket(packet) ? "packet " + join(packet) : "none";
                case "close":
                    Scribix.closeTablet();
                    return "closed";
                case "quit":
                    return "bye";
                default:
                    return "unknown command " + command;
            }
        } catch (RuntimeException | Error thrown) {
            // Errors too: an UnsatisfiedLinkError from the loader is an answer worth seeing.
            return "threw " + thrown.getClass().getName() + ": " + thrown.getMessage();
        }
    }

    private static String join(int[] packet) {
        StringBuilder line = new StringBuilder();
        for (int element : packet) {
            line.append(line.length() == 0 ? "" : " ").append(element);
        }
        return line.toString();
    }
}
