// How every page file makes an element and writes its text. element('div', {className: 'row', style: {width:
// '3em'}}, child, 'text') gives a <div> with those attributes (className and a style object set as
// properties, the others as attributes) and those children.
'use strict';

window.workbenchElement = function element(tag, attributes, ...children) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'className') made.className = value;
    else if (name === 'style') Object.assign(made.style, value);
    else made.setAttribute(name, value);
  }
  made.append(...children);
  return made;
};

// Writes a text only when it differs from the one shown: every write lays the box out again.
window.workbenchSetText = function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
};
