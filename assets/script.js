// Kelvaran's browser script: draws a report's chart from the chart JSON of the view page, lets the
// Tab key insert a tab in the query field of the form pages, and sends the edit page's delete form
// as a DELETE request. Chart.js is touched only inside the chart functions, so the form pages,
// which do not load it, can load this script too.

// The chart drawn last on this page.
var chart;

// Colours of the data sets of a line chart and the slices of a doughnut chart, used in turn.
var colourRGB = [
  [151, 187, 205], // blue
  [220, 220, 220], // light grey
  [70, 191, 189],  // green
  [255, 76, 45],   // red
  [105, 101, 111], // dark grey
  [154, 179, 105], // moss
  [253, 199, 0],   // yellow
  [148, 159, 177], // grey
  [211, 191, 178], // light earthy
  [143, 50, 52],   // wine
  [183, 190, 219], // greyish blue
  [228, 139, 23]   // orange
];

// Draws the chart of a view page: result.type is the report type word, result.data the chart JSON.
function renderChart(result) {
  var defaults = Chart.defaults.global;
  defaults.responsive = true;
  defaults.pointHitRadius = 1;
  defaults.defaultFontSize = 22;
  defaults.legend.position = 'bottom';
  defaults.tooltips.fontSize = 26;

  var ctx = document.getElementById('chart').getContext('2d');
  if (result.type === 'ratio') {
    renderDoughnutChart(ctx, result.data);
  } else if (result.type === 'progress') {
    renderLineChart(ctx, result.data);
  } else {
    console.log('Unhandled type: ' + result.type);
  }
}

// One line per data set of progress data, over the rows' dates.
function renderLineChart(ctx, rawData) {
  var data = {
    labels: rawData.rows.map(function (row) {
      return shortDate(new Date(row.timestamp));
    }),
    datasets: rawData.labels.map(function (name, i) {
      var colour = colourRGB[i % colourRGB.length];
      return {
        label: name,
        data: rawData.rows.map(function (row) {
          return row.values[i];
        }),
        lineTension: 0.35,
        fillColor: rgbDataToColour(colour, 0.4),
        strokeColor: rgbDataToColour(colour, 0.9),
        pointColor: rgbDataToColour(colour, 0.9),
        pointHighlightFill: '#fff',
        pointHighlightStroke: 'rgba(220,220,220,1)'
      };
    })
  };
  console.log(data);
  chart = new Chart(ctx, {
    type: 'line',
    data: data,
    options: {animation: {duration: 1000}, cutoutPercentage: 45}
  });
}

// One slice per row of ratio data.
function renderDoughnutChart(ctx, rawData) {
  var rows = rawData.rows;
  var data = {
    labels: rows.map(function (row) {
      return row.label;
    }),
    datasets: [{
      data: rows.map(function (row) {
        return row.value;
      }),
      backgroundColor: rows.map(function (row, i) {
        return rgbDataToColour(colourRGB[i % colourRGB.length]);
      }),
      hoverBackgroundColor: rows.map(function (row, i) {
        return rgbDataToColour(colourRGB[i % colourRGB.length], 0.80);
      })
    }]
  };
  chart = new Chart(ctx, {
    type: 'doughnut',
    data: data,
    options: {animation: {duration: 1000}, cutoutPercentage: 45}
  });
}

// Makes Tab (and Shift+Tab, the same key) in the page's first textarea insert a tab in place of
// the selection instead of moving the focus away.
function allowTextareaTabs() {
  var textarea = document.getElementsByTagName('textarea')[0];
  if (!textarea) {
    return;
  }
  textarea.onkeydown = function (event) {
    if (event.keyCode !== 9) {
      return true;
    }
    event.preventDefault();
    // Inserted the way typing is, where the browser can, so that undo and redo take the tab like
    // any other edit: setting the value from here would clear the field's undo history.
    var inserted = false;
    try {
      inserted = document.execCommand('insertText', false, '\t');
    } catch (e) {
      inserted = false;
    }
    if (!inserted) {
      var start = this.selectionStart;
      var end = this.selectionEnd;
      this.value = this.value.substring(0, start) + '\t' + this.value.substring(end);
      this.selectionStart = this.selectionEnd = start + 1;
    }
    return false;
  };
}

// The axis label of a date in local time, such as "Sa, 05. 03. '16".
function shortDate(d) {
  var weekdays = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];
  var twoDigits = function (n) {
    return (n < 10 ? '0' : '') + n;
  };
  return weekdays[d.getDay()] + ', ' + twoDigits(d.getDate()) + '. ' +
    twoDigits(d.getMonth() + 1) + ". '" + String(d.getFullYear()).substring(2);
}

// The CSS colour of a triple; an absent opacity (or 0) counts as opaque.
function rgbDataToColour(rgbDat, opacity) {
  if (!opacity) {
    opacity = 1;
  }
  return 'rgba(' + rgbDat[0] + ',' + rgbDat[1] + ',' + rgbDat[2] + ',' + opacity + ')';
}

// Browsers send forms only with GET or POST, so the edit page's delete form is sent from here as
// the DELETE request its action names. The answer's redirect is not followed by the request
// itself (that would repeat DELETE at its target); the list page is loaded instead. Any other
// answer, such as the failure page of a report that no longer exists, is shown as the page. A
// request that fails on its way (the server is gone, the connection broke) leaves the page as it
// is and shows the failure in an alert box above the report's fields.
document.addEventListener('submit', function (event) {
  var form = event.target;
  if (form.id !== 'delete-form') {
    return;
  }
  event.preventDefault();
  fetch(form.getAttribute('action'), {method: 'DELETE', redirect: 'manual'})
    .then(function (response) {
      if (response.type === 'opaqueredirect') {
        window.location.assign('/');
        return;
      }
      return response.text().then(function (text) {
        document.open();
        document.write(text);
        document.close();
      });
    })
    .catch(function (error) {
      var alert = document.getElementById('delete-failure');
      if (!alert) {
        var box = document.createElement('div');
        box.className = 'container';
        alert = document.createElement('div');
        alert.id = 'delete-failure';
        alert.className = 'alert alert-danger';
        alert.setAttribute('role', 'alert');
        box.appendChild(alert);
        form.appendChild(box);
      }
      alert.textContent = 'The report could not be deleted: ' + (error && error.message ? error.message : error);
    });
});
