package brelo.tablet.linuxtablet;

/**
 * The virtual pen's two tools, each an X device of its own. Cursor numbers come in threes
 * per tablet, as on Windows: the first tablet's stylus is cursor 1, its eraser cursor 2.
 */
enum Tool {
    STYLUS("pen", 1),
    ERASER("eraser", 2);

    /** The virtual pen's name for it ({@code tool pen|eraser}). */
    final String penName;
    /** Its cursor number, element 7 of a report. */
    final int cursor;

    Tool(String penName, int cursor) {
        this.penName = penName;
        this.cursor = cursor;
    }

    Tool other() {
        return this == STYLUS ? ERASER : STYLUS;
    }

    /** The tool whose cursor number this is, or null. */
    static Tool ofCursor(int cursor) {
        for (Tool tool : values()) {
            if (tool.cursor == cursor) {
                return tool;
            }
        }
        return null;
    }
}
