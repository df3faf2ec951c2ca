/* jslint node: true */
'use strict';

//  file_entry.js - a stand-in of ENiGMA½'s FileEntry with the members the module uses: the
//  stored path (filePath, from the storage tag's directory and the file name), persist (a new
//  entry gets its file id; persist(true) updates it) and the static removeEntry.

const fs = require('fs');
const paths = require('path');
const state = require('./standin_state.js');

module.exports = class FileEntry {
    constructor(options) {
        options = options || {};
        this.fileId = options.fileId || 0;
        this.areaTag = options.areaTag || '';
        this.fileName = options.fileName;
        this.storageTag = options.storageTag;
        this.relPath = options.relPath || null;
        this.desc = options.desc || '';
        this.meta = {};
    }

    get filePath() {
        const storageDir = paths.resolve(state.storageTags[this.storageTag]);
        const resolved = paths.resolve(storageDir, this.relPath || '', this.fileName || '');
        if (resolved !== storageDir && !resolved.startsWith(storageDir + paths.sep)) {
            throw new Error(`Path traversal detected for file_id ${this.fileId}`);
        }
        return resolved;
    }

    persist(isUpdate, cb) {
        if (!cb && typeof isUpdate === 'function') {
            cb = isUpdate;
            isUpdate = false;
        }
        if (isUpdate && !this.fileId) {
            return setImmediate(cb, new Error('Cannot update file entry without a fileId'));
        }
        if (!isUpdate) {
            this.fileId = state.nextFileId++;
        }
        state.base.set(this.fileId, {
            fileName: this.fileName,
            storageTag: this.storageTag,
            areaTag: this.areaTag,
            fileSha256: this.fileSha256,
        });
        state.calls.push(['persist', this.fileId, isUpdate ? 'update' : 'new', this.fileName]);
        return setImmediate(cb, null);
    }

    static removeEntry(srcFileEntry, options, cb) {
        if (!cb && typeof options === 'function') {
            cb = options;
            options = {};
        }
        state.calls.push(['removeEntry', srcFileEntry.fileId, true === options.removePhysFile]);
        state.base.delete(srcFileEntry.fileId);
        if (true === options.removePhysFile) {
            fs.unlinkSync(srcFileEntry.filePath);
        }
        return setImmediate(cb, null);
    }
};
