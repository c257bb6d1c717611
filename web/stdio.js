// The program's standard streams in the page, given to emscripten as a JS
// library: they replace its own, which would open a prompt dialog for every
// line read and hold written text back until a line end.
//
// A read is asynchronous (ASYNCIFY): the program is unwound while the page
// waits for the user's line, and wound back up with it, so that the program's
// reads stay plain getchar calls and the page's main thread stays free.
mergeInto(LibraryManager.library, {
  // What the program has written since the page last got its output. Its
  // standard output is flushed at every line end, and the terminal pays for
  // every write it is given: the writes are gathered into pieces of up to
  // `size` bytes, which go to the page when a piece is full and whenever the
  // program stops running (it waits for input, pauses or ends).
  $conversorOutput: { size: 16384, bytes: null, filled: 0, queued: false },

  $conversorFlush__deps: ["$conversorOutput"],
  $conversorFlush: function () {
    var out = conversorOutput;
    out.queued = false;
    if (out.filled > 0) {
      var bytes = out.bytes.subarray(0, out.filled);
      out.bytes = null;
      out.filled = 0;
      Module["conversorShow"](bytes);
    }
  },

  // Each write is also handed on as it is made, as bytes, where the page asks
  // for the program's writes one by one (conversorWrite).
  fd_write__deps: ["$conversorOutput", "$conversorFlush"],
  fd_write: function (fd, iov, iovcnt, pnum) {
    var out = conversorOutput;
    var each = Module["conversorWrite"];
    var written = 0;
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAPU32[(iov + i * 8) >> 2];
      var len = HEAPU32[(iov + i * 8 + 4) >> 2];
      if (each && len > 0) {
        each(fd, HEAPU8.slice(ptr, ptr + len));
      }
      for (var done = 0; done < len;) {
        if (out.bytes === null) {
          out.bytes = new Uint8Array(out.size);
        }
        var part = Math.min(len - done, out.size - out.filled);
        out.bytes.set(HEAPU8.subarray(ptr + done, ptr + done + part), out.filled);
        out.filled += part;
        done += part;
        if (out.filled === out.size) {
          conversorFlush();
        }
      }
      written += len;
    }
    // A microtask runs once the program has given the thread back: after it
    // was unwound to wait or pause, or once it has ended.
    if (out.filled > 0 && !out.queued) {
      out.queued = true;
      queueMicrotask(conversorFlush);
    }
    HEAPU32[pnum >> 2] = written;
    return 0;
  },

  // Waits for the page to give bytes (an empty array is the end of input) and
  // puts as many as fit into the buffers. What was written comes first: a
  // prompt without a line end is on the screen before the program waits.
  // Bytes the page has waiting are taken at once, and the program goes on
  // without being unwound (a wake-up within handleSleep's own call).
  fd_read__deps: ["$Asyncify", "$conversorFlush"],
  fd_read: function (fd, iov, iovcnt, pnum) {
    return Asyncify.handleSleep(function (wakeUp) {
      conversorFlush();
      var room = 0;
      for (var i = 0; i < iovcnt; i++) {
        room += HEAPU32[(iov + i * 8 + 4) >> 2];
      }
      var put = function (bytes) {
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
      };
      var now = Module["conversorReadNow"](fd, room);
      if (now !== null) {
        put(now);
      } else {
        Module["conversorRead"](fd, room).then(put);
      }
    });
  },
});
