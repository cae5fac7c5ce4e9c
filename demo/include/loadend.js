console.log('loaded: ' + document.title);
