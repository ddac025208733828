// Drops file URIs onto an X window the way a file manager does, through the
// XDND protocol, so that tests can drop files on the program from outside.
//
//   xdnd-drop <window id> <root x> <root y> <uri>...
//
// Exits 0 when the target finished the drop and accepted it, 2 when it
// refused it, 1 on a timeout or an error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static Display* display;
// Interned once in main before any message is sent; every helper below reads these globals.
static Atom aware, selection, enter, position, status, drop, finished, leave, copy, uri_list;

// Builds a format-32 client message carrying five longs. With NoEventMask it goes to the client
// that created the target window. XFlush sends it at once instead of leaving it in the Xlib
// buffer.
static void send_message(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// Returns the first item of the target's XdndAware property, which is the protocol version the
// target speaks, or -1 when the property is missing or empty.
static int xdnd_version(Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success || !data || count == 0) {
    if (data) XFree(data);
    return -1;
  }
  int version = (int)*(Atom*)data;
  XFree(data);
  return version;
}

// A server timestamp, from a property change on our own window.
static Time server_time(Window window) {
  // Input must be selected before the property changes, or the PropertyNotify would never arrive.
  // Appending zero bytes to WM_NAME still produces the event. XWindowEvent blocks with no
  // deadline.
  XSelectInput(display, window, PropertyChangeMask);
  unsigned char none = 0;
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent event;
  do XWindowEvent(display, window, PropertyChangeMask, &event);
  while (event.type != PropertyNotify);
  return event.xproperty.time;
}

static void answer_selection(const XSelectionRequestEvent* request, const char* text) {
  XEvent reply = {0};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request->display;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  reply.xselection.property = None;
  // Only a text/uri-list request that names a property receives the list; any other request gets
  // property None, which the requestor reads as a refusal.
  if (request->target == uri_list && request->property != None) {
    XChangeProperty(display, request->requestor, request->property, uri_list, 8, PropModeReplace,
                    (const unsigned char*)text, (int)strlen(text));
    reply.xselection.property = request->property;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// Returns 1 with the next event, or 0 once the monotonic deadline has passed. XPending is checked
// first because Xlib may already hold buffered events that select would not see on the socket. For
// example, 2.5 s left gives a timeout of {2, 500000}.
static int wait_event(XEvent* event, double deadline) {
  int fd = ConnectionNumber(display);
  while (!XPending(display)) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double left = deadline - (now.tv_sec + now.tv_nsec / 1e9);
    if (left <= 0) return 0;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    struct timeval timeout = {(long)left, (long)((left - (long)left) * 1e6)};
    select(fd + 1, &fds, NULL, NULL, &timeout);
  }
  XNextEvent(display, event);
  return 1;
}

static double seconds_from_now(double seconds) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9 + seconds;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s <window id> <root x> <root y> <uri>...\n", argv[0]);
    return 1;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window target = (Window)strtoul(argv[1], NULL, 0);
  long x = strtol(argv[2], NULL, 10), y = strtol(argv[3], NULL, 10);
  // The 1 is for the terminator, and each URI adds its length plus 2 for "\r\n"; URIs of 10 and 12
  // characters need 27 bytes. calloc zeroes the buffer, so the first strcat appends to an empty
  // string.
  size_t length = 1;
  for (int i = 4; i < argc; ++i) length += strlen(argv[i]) + 2;
  char* text = calloc(length, 1);
  for (int i = 4; i < argc; ++i) {
    strcat(text, argv[i]);
    strcat(text, "\r\n");
  }

  aware = XInternAtom(display, "XdndAware", False);
  selection = XInternAtom(display, "XdndSelection", False);
  enter = XInternAtom(display, "XdndEnter", False);
  position = XInternAtom(display, "XdndPosition", False);
  status = XInternAtom(display, "XdndStatus", False);
  drop = XInternAtom(display, "XdndDrop", False);
  finished = XInternAtom(display, "XdndFinished", False);
  leave = XInternAtom(display, "XdndLeave", False);
  copy = XInternAtom(display, "XdndActionCopy", False);
  uri_list = XInternAtom(display, "text/uri-list", False);

  int version = xdnd_version(target);
  if (version < 0) {
    fprintf(stderr, "window 0x%lx does not take drops\n", target);
    return 1;
  }
  // Capped at 5, the highest version this tool handles; it is sent in the top byte of XdndEnter.
  if (version > 5) version = 5;

  // A 1x1 unmapped window placed off-screen, which owns XdndSelection and is named as the source
  // in every message.
  Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  Time time = server_time(source);
  XSetSelectionOwner(display, selection, source, time);
  // Ownership is refused if the timestamp is older than the current owner's, so it is read back
  // rather than assumed.
  if (XGetSelectionOwner(display, selection) != source) {
    fprintf(stderr, "cannot own the drag selection\n");
    return 1;
  }

  // Bit 0 of l[1] stays clear, so the target takes the offered types only from l[2] to l[4]; here
  // that is just text/uri-list.
  send_message(target, enter, (long)source, (long)version << 24, (long)uri_list, None, None);
  // Root coordinates are packed with x in the high 16 bits and y in the low 16: x=100, y=50 gives
  // 6553650.
  send_message(target, position, (long)source, 0, (x << 16) | (y & 0xffff), (long)time, (long)copy);

  int dropped = 0;
  double deadline = seconds_from_now(10);
  XEvent event;
  // Selection requests are answered at any stage. The first XdndStatus decides the outcome: bit 0
  // of l[1] means the target accepts. Later status messages are ignored once the drop is sent, and
  // XdndFinished ends the exchange.
  while (wait_event(&event, deadline)) {
    if (event.type == SelectionRequest) {
      answer_selection(&event.xselectionrequest, text);
    } else if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
      if (!(event.xclient.data.l[1] & 1)) {
        send_message(target, leave, (long)source, 0, 0, 0, 0);
        fprintf(stderr, "the window refused the drag\n");
        return 2;
      }
      send_message(target, drop, (long)source, 0, (long)time, 0, 0);
      dropped = 1;
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      // Version 5 reports whether the drop was taken; earlier ones do not.
      int accepted = version < 5 || (event.xclient.data.l[1] & 1);
      return accepted ? 0 : 2;
    }
  }
  // The message names which reply never came before the 10-second deadline.
  fprintf(stderr, dropped ? "no XdndFinished after the drop\n" : "no XdndStatus from the window\n");
  return 1;
}
