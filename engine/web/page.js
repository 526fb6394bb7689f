// The page's side of the engine's browser backend, run before the program starts: a folder kept
// in IndexedDB (loaded before main() reads it, written back after every save), and the later
// assets, which the first screen does not wait for and which are fetched after it is drawn.
// What needs no file system yet starts as soon as this script has loaded (preInit), while the
// browser still compiles the program: the profile's database is open and the later assets' list
// is in when the program's own start-up (preRun) comes to them.
//
// The page says what it wants through Module:
//   Module.chidonPersistentDir = '/profile';
//   Module.chidonLateAssets = {manifest: 'late.json', data: 'late.data', dir: '/assets'};
// late.json lists [path, offset, size] of each file packed one after another in late.data.

var chidonLateList = null;  // the later assets' list, on its way from preInit

Module['preInit'] = Module['preInit'] || [];
Module['preInit'].push(function() {
  // Opening the database (made on a first visit) is most of the profile's read; IDBFS keeps the
  // open one by the folder's name for the read in preRun. Files can be written only from preRun.
  var dir = Module['chidonPersistentDir'];
  if (dir) IDBFS.getDB(dir, function() {});
  var late = Module['chidonLateAssets'];
  if (late) {
    chidonLateList = fetch(late.manifest).then(function(r) {
      if (!r.ok) throw new Error(late.manifest + ': ' + r.status);
      return r.json();
    });
    // Its failure is reported where the list is used, in preRun.
    chidonLateList.catch(function() {});
  }
});

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  var dir = Module['chidonPersistentDir'];
  if (dir) {
    FS.mkdirTree(dir);
    FS.mount(IDBFS, {}, dir);
    addRunDependency('chidon-persistent');
    FS.syncfs(true, function(err) {
      if (err) console.warn('chidon: the saved profile could not be read', err);
      removeRunDependency('chidon-persistent');
    });
    // One write-back at a time; a save during one is written by the next.
    var syncing = false, again = false;
    var writeBack = function() {
      if (syncing) { again = true; return; }
      syncing = true;
      FS.syncfs(false, function(err) {
        if (err) console.warn('chidon: the profile could not be saved', err);
        syncing = false;
        if (again) { again = false; writeBack(); }
      });
    };
    // Every save ends by renaming its new file into the folder: that is when it is written back,
    // so a tab closed right after a change keeps it.
    var rename = FS.rename;
    FS.rename = function(from, to) {
      var result = rename.apply(FS, arguments);
      if (String(to).indexOf(dir + '/') === 0) writeBack();
      return result;
    };
    Module['chidonWriteBack'] = writeBack;
    addEventListener('pagehide', writeBack);
  }

  var late = Module['chidonLateAssets'];
  if (late) {
    // Start-up finds every file in its place: the late ones are empty until their data is in.
    // The data is fetched only once the first frame is drawn (Module.chidonStartLate, called by
    // the engine), so that it takes no bandwidth from what that frame needs, and it is read as
    // it streams in: each file is written as soon as its bytes are all there, and the engine is
    // told (Module.chidonLateArrived), so a small file early in the package is not held back by
    // the music at its end.
    addRunDependency('chidon-late-list');
    var listed = false, files = null, started = false;
    var release = function() {
      if (!listed) { listed = true; removeRunDependency('chidon-late-list'); }
    };
    var parent = function(path) { return path.substring(0, path.lastIndexOf('/')); };
    var fail = function(err) {
      console.error('chidon: later assets', err);
      release();
    };
    var stream = function() {
      var total = files.reduce(function(n, f) { return Math.max(n, f[1] + f[2]); }, 0);
      var buffer = new Uint8Array(total), received = 0, next = 0;
      var settle = function() {
        var wrote = false;
        while (next < files.length && files[next][1] + files[next][2] <= received) {
          var f = files[next++];
          FS.writeFile(late.dir + '/' + f[0], buffer.subarray(f[1], f[1] + f[2]));
          wrote = true;
        }
        if (wrote) Module['chidonLateArrived'] = true;
      };
      fetch(late.data).then(function(r) {
        if (!r.ok) throw new Error(late.data + ': ' + r.status);
        var reader = r.body.getReader();
        var pump = function() {
          return reader.read().then(function(part) {
            if (part.done) {
              if (received !== total) throw new Error(late.data + ': ' + received + ' of ' + total + ' bytes');
              return;
            }
            var chunk = part.value.subarray(0, Math.min(part.value.length, total - received));
            buffer.set(chunk, received);
            received += chunk.length;
            settle();
            return pump();
          });
        };
        return pump();
      }).catch(fail);
    };
    Module['chidonStartLate'] = function() {
      if (started || !files) return;
      started = true;
      stream();
    };
    chidonLateList
      .then(function(list) {
        // Packed in the order they are best had in; written in that order as they come.
        files = list.slice().sort(function(a, b) { return a[1] - b[1]; });
        files.forEach(function(f) {
          var path = late.dir + '/' + f[0];
          FS.mkdirTree(parent(path));
          FS.writeFile(path, new Uint8Array(0));
        });
        release();
      })
      .catch(fail);
  }
});
