// The page's side of the engine's browser backend, run before the program starts: a folder kept
// in IndexedDB (loaded before main() reads it, written back after every save), and the later
// assets, which the first screen does not wait for.
//
// The page says what it wants through Module:
//   Module.chidonPersistentDir = '/profile';
//   Module.chidonLateAssets = {manifest: 'late.json', data: 'late.data', dir: '/assets'};
// late.json lists [path, offset, size] of each file packed one after another in late.data.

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
    // Start-up finds every file in its place: the late ones are empty until their data is in,
    // then the engine is told (Module.chidonLateArrived) and loads what it missed.
    addRunDependency('chidon-late-list');
    var listed = false;
    var release = function() {
      if (!listed) { listed = true; removeRunDependency('chidon-late-list'); }
    };
    var parent = function(path) { return path.substring(0, path.lastIndexOf('/')); };
    fetch(late.manifest)
      .then(function(r) {
        if (!r.ok) throw new Error(late.manifest + ': ' + r.status);
        return r.json();
      })
      .then(function(files) {
        files.forEach(function(f) {
          var path = late.dir + '/' + f[0];
          FS.mkdirTree(parent(path));
          FS.writeFile(path, new Uint8Array(0));
        });
        release();
        return fetch(late.data).then(function(r) {
          if (!r.ok) throw new Error(late.data + ': ' + r.status);
          return r.arrayBuffer();
        }).then(function(buffer) {
          files.forEach(function(f) {
            FS.writeFile(late.dir + '/' + f[0], new Uint8Array(buffer, f[1], f[2]));
          });
          Module['chidonLateArrived'] = true;
        });
      })
      .catch(function(err) {
        console.error('chidon: later assets', err);
        release();
      });
  }
});
