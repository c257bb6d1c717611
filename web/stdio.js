// The program's standard streams in the page, given to emscripten as a JS
// library: they replace its own, which would open a prompt dialog for every
// line read and hold written text back until a line end.
//
// A read is asynchronous (ASYNCIFY): the program is unwound while the page
// waits for the user's line, and wound back up with it, so that the program's
// reads stay plain getchar calls and the page's main thread stays free.
mergeInto(LibraryManager.library, {
  // Everything written goes to the page at once, as bytes: a prompt without a
  // line end is on the screen before the program waits.
  fd_write: function (fd, iov, iovcnt, pnum) {
    var written = 0;
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAPU32[(iov + i * 8) >> 2];
      var len = HEAPU32[(iov + i * 8 + 4) >> 2];
      if (len > 0) {
        Module["conversorWrite"](fd, HEAPU8.slice(ptr, ptr + len));
      }
      written += len;
    }
    HEAPU32[pnum >> 2] = written;
    return 0;
  },

  // Waits for the page to give bytes (an empty array is the end of input) and
  // puts as many as fit into the buffers.
  fd_read__deps: ["$Asyncify"],
  fd_read: function (fd, iov, iovcnt, pnum) {
    return Asyncify.handleSleep(function (wakeUp) {
      var room = 0;
      for (var i = 0; i < iovcnt; i++) {
        room += HEAPU32[(iov + i * 8 + 4) >> 2];
      }
      Module["conversorRead"](fd, room).then(function (bytes) {
        var done = 0;
        for (var i = 0; i < iovcnt && done < bytes.length; i++) {
          var ptr = HEAPU32[(iov + i * 8) >> 2];
          var len = HEAPU32[(iov + i * 8 + 4) >> 2];
          var part = bytes.subarray(done, done + len);
          HEAPU8.set(part, ptr);
          done += part.length;
        }
        HEAPU32[pnum >> 2] = done;
        wakeUp(0);
      });
    });
  },
});
