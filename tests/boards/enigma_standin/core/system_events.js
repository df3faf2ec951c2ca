/* jslint node: true */
'use strict';

//  system_events.js - the one system event the module listens for, as ENiGMA½ names it.

module.exports = {
    UserUpload: 'codes.l33t.enigma.system.user_upload', //  { user, files: [ fileEntry, ... ] }
};
